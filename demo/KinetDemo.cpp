// The Orvel.Kinet demo app: what an app sees of the component on the
// simulated device, printed as a report.
//
// It uses the component only as any app does: it activates the classes by
// runtime class name through the platform and talks to them through the
// public headers in orvel/kinet/. The one thing it does that an app does not
// is choose the simulated device's settings: that is the phone's part, not
// the component's.
//
// Every query is waited for on the main thread; a failing query is shown with
// its HRESULT, its message and its KinetError kind, and the report goes on.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Format.h"
#include "orvel/kinet/Kinet.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "veskclient/testing/SimulatedDevice.h"

namespace {

namespace kinet = Orvel::Kinet;
using KinetDemo::FormatDate;
using KinetDemo::FormatDuration;
using KinetDemo::Table;
using platform::Await;
using platform::DateTime;
using platform::HResultError;
using platform::Ref;
using platform::TimeSpan;
using Align = Table::Align;

constexpr int64_t kHour = 3600 * platform::kTicksPerSecond;
constexpr int64_t kDay = 24 * kHour;
// How far back the track points reach, and how long live changes are watched.
constexpr int kTrackPointHours = 6;
constexpr int kWatchSeconds = 3;
// How long ago the moment lies that the queries for a single moment ask
// about: within every span the report shows.
constexpr int kAskedHoursAgo = 3;
static_assert(kAskedHoursAgo < kTrackPointHours, "the track points' span is the shortest one shown");

struct Options {
  int days = 3;  // of the place history, 1 to 10
  bool olderService = false;
  uint64_t seed = 1;
};

// Which fields of the known places and track points the service reports, as
// far as an app can tell. Their replies come in up to three forms, the later
// ones with more fields, chosen by capabilities that apps cannot read; the
// support level is what an app reads that vouches for them: level 2 is given
// only with the second forms, level 3 only with the third. A field that the
// level does not vouch for shows as not reported, since a record without it
// holds a default (0, None or 1601-01-01), not data.
struct ReportedFields {
  bool knownPlaceVisits = false;  // known places' Timestamp, FirstDuration, SecondDuration, Number (level 3)
  bool pointNumber = false;       // track points' Number (level 2 and up)
  bool pointActivity = false;     // track points' Mode and SecondValue (level 3)
};

ReportedFields ReportedAtSupportLevel(uint32_t level) { return {level >= 3, level >= 2, level >= 3}; }

// The cell of a field that the service may leave out.
std::string IfReported(bool reported, const std::string& text) { return reported ? text : "-"; }

// --- Reaching the component ------------------------------------------------

// The statics of a class live on its activation factory.
template <class Statics>
Ref<Statics> GetStatics(const char16_t* runtimeClassName) {
  return platform::GetActivationFactory<Statics>(runtimeClassName);
}

// How an app presents a failure: its HRESULT, its message, and the kind that
// KinetHelper::GetKinetError gives the code.
void ShowFailure(std::string_view what, const HResultError& error) {
  std::string kind;
  try {
    auto helper = GetStatics<kinet::IKinetHelperStatics>(kinet::kKinetHelperClass);
    kind = "KinetError::" + KinetDemo::KinetErrorName(helper->GetKinetError(error.Code()));
  } catch (const HResultError& helperError) {
    kind = "KinetError not known: KinetHelper failed with " + KinetDemo::FormatHResult(helperError.Code());
  }
  const std::string message = error.Message().Empty() ? "no message" : "\"" + error.Message().ToUtf8() + "\"";
  std::cout << "    " << what << " failed: " << KinetDemo::FormatHResult(error.Code()) << ", " << message << " ("
            << kind << ")\n";
}

// Runs one step of the report; a failure is shown and the report goes on.
template <class Step>
void Attempt(std::string_view what, Step step) {
  try {
    step();
  } catch (const HResultError& error) {
    ShowFailure(what, error);
  }
}

// The monitor's single instance, or null (and the failure shown).
template <class Monitor>
Ref<Monitor> GetMonitor(const char16_t* runtimeClassName) {
  Ref<Monitor> monitor;
  Attempt("GetDefaultAsync",
          [&] { monitor = Await(GetStatics<kinet::IMonitorStatics<Monitor>>(runtimeClassName)->GetDefaultAsync()); });
  return monitor;
}

void Heading(const std::string& title) { std::cout << "\n== " << title << " ==\n"; }

// The answer of a query for a single record, on a line of its own: the
// record as describe puts it, or `absent` for a null one.
template <class Record, class Describe>
void ShowOne(const std::string& label, const Ref<Record>& record, const char* absent, Describe describe) {
  std::cout << "  " << label << ": " << (record ? describe(*record) : absent) << "\n";
}

// --- Sections of the report ------------------------------------------------

// IsSupportedAsync is a static: it needs no monitor instance.
template <class Monitor>
void AddSupport(Table& table, kinet::SensorType type, const char16_t* runtimeClassName) {
  const std::string name = KinetDemo::SensorTypeName(type);
  std::string supported = "(failed)";
  Attempt(name + " IsSupportedAsync", [&] {
    supported =
        KinetDemo::YesNo(Await(GetStatics<kinet::IMonitorStatics<Monitor>>(runtimeClassName)->IsSupportedAsync()));
  });
  table.AddRow({name, supported});
}

std::string PageOpened(bool opened) { return opened ? "opened" : "did not open"; }

// Returns which fields the service reports, from its support level.
ReportedFields ShowSupportAndSettings() {
  Heading("Sensors, capabilities and settings");

  std::cout << "  Support of each sensor (IsSupportedAsync):\n";
  Table sensors({{"Sensor"}, {"Supported"}});
  AddSupport<kinet::IActivityMonitor>(sensors, kinet::SensorType::ActivityMonitor, kinet::kActivityMonitorClass);
  AddSupport<kinet::IStepCounter>(sensors, kinet::SensorType::StepCounter, kinet::kStepCounterClass);
  AddSupport<kinet::IPlaceMonitor>(sensors, kinet::SensorType::PlaceMonitor, kinet::kPlaceMonitorClass);
  AddSupport<kinet::ITrackPointMonitor>(sensors, kinet::SensorType::TrackPointMonitor, kinet::kTrackPointMonitorClass);
  sensors.Print(std::cout);

  Table facts({{""}, {""}});
  uint32_t supportLevel = 1;  // if the query fails: vouches for the first forms only
  Attempt("KinetHelper", [&] {
    auto helper = GetStatics<kinet::IKinetHelperStatics>(kinet::kKinetHelperClass);
    Attempt("GetSupportLevelAsync", [&] {
      supportLevel = Await(helper->GetSupportLevelAsync());
      facts.AddRow({"Support level", std::to_string(supportLevel)});
    });
    Attempt("GetSupportedCapabilitiesAsync", [&] {
      auto capabilities = Await(helper->GetSupportedCapabilitiesAsync());
      if (!capabilities) {
        facts.AddRow({"Capabilities", "none (the service gave none)"});
        return;
      }
      facts.AddRow({"Capability3Supported", KinetDemo::YesNo(capabilities->Capability3Supported())});
      facts.AddRow({"CapabilitiesReported", KinetDemo::YesNo(capabilities->CapabilitiesReported())});
    });
    Attempt("GetMotionDataSettingsAsync", [&] {
      auto settings = Await(helper->GetMotionDataSettingsAsync());
      facts.AddRow({"Setting0Enabled", KinetDemo::YesNo(settings->Setting0Enabled())});
      facts.AddRow({"Setting1Enabled", KinetDemo::YesNo(settings->Setting1Enabled())});
      facts.AddRow({"Setting2Value", std::to_string(settings->Setting2Value())});
    });
    // The demo registers nothing with the launcher: a page opens only where
    // the system has a handler for its URI.
    Attempt("LaunchKinetSettingsAsync", [&] {
      facts.AddRow({"Kinet settings page", PageOpened(Await(helper->LaunchKinetSettingsAsync()))});
    });
    Attempt("LaunchLocationSettingsAsync", [&] {
      facts.AddRow({"Location settings page", PageOpened(Await(helper->LaunchLocationSettingsAsync()))});
    });
  });
  Attempt("KinetTrigger", [&] {
    auto triggers = GetStatics<kinet::IKinetTriggerStatics>(kinet::kKinetTriggerClass);
    facts.AddRow({"Trigger PedometerUpdate", triggers->PedometerUpdate().ToUtf8()});
    facts.AddRow({"Trigger MotionDataCleared", triggers->MotionDataCleared().ToUtf8()});
    facts.AddRow({"Trigger KinetApiStateChanged", triggers->KinetApiStateChanged().ToUtf8()});
  });
  std::cout << "\n  KinetHelper and KinetTrigger:\n";
  facts.Print(std::cout);
  return ReportedAtSupportLevel(supportLevel);
}

// Columns of a step count, after the caller's leading columns.
Table StepTable(std::vector<Table::Column> leading) {
  for (const char* heading : {"FirstStepCount", "FirstStepDuration", "SecondStepCount", "SecondStepDuration"}) {
    leading.push_back({heading, Align::Right});
  }
  return Table(std::move(leading));
}

// A row of a StepTable: the leading cells, then the counts of a step count
// or step reading.
template <class Steps>
std::vector<std::string> StepCells(std::vector<std::string> cells, const Steps& steps) {
  cells.insert(cells.end(), {std::to_string(steps.FirstStepCount()), FormatDuration(steps.FirstStepDuration()),
                             std::to_string(steps.SecondStepCount()), FormatDuration(steps.SecondStepDuration())});
  return cells;
}

void AddStepCount(Table& table, const std::string& range, const Ref<kinet::IStepCountPublicNonVirtuals>& count) {
  table.AddRow(count ? StepCells({range}, *count) : std::vector<std::string>{range, "(no readings)"});
}

void AddStepReading(Table& table, const std::string& asked,
                    const Ref<kinet::IStepCounterReadingPublicNonVirtuals>& reading) {
  table.AddRow(reading ? StepCells({asked, FormatDate(reading->Timestamp())}, *reading)
                       : std::vector<std::string>{asked, "(no reading)"});
}

void ShowSteps(DateTime now, DateTime asked) {
  Heading("Steps");
  auto counter = GetMonitor<kinet::IStepCounter>(kinet::kStepCounterClass);
  if (!counter) return;

  const DateTime today{now.UniversalTime - now.UniversalTime % kDay};  // midnight UTC
  std::cout << "  Step counts (GetStepCountForRangeAsync):\n";
  Table counts = StepTable({{"Range"}});
  Attempt("GetStepCountForRangeAsync (today)", [&] {
    AddStepCount(counts, "today, since " + FormatDate(today),
                 Await(counter->GetStepCountForRangeAsync(today, TimeSpan{now.UniversalTime - today.UniversalTime})));
  });
  Attempt("GetStepCountForRangeAsync (last hour)", [&] {
    AddStepCount(counts, "last hour",
                 Await(counter->GetStepCountForRangeAsync(DateTime{now.UniversalTime - kHour}, TimeSpan{kHour})));
  });
  counts.Print(std::cout);

  Attempt("GetStepCountHistoryAsync", [&] {
    auto readings = Await(counter->GetStepCountHistoryAsync(DateTime{now.UniversalTime - kDay}, TimeSpan{kDay}));
    std::cout << "\n  Step readings of the last day (" << readings->Size() << "):\n";
    Table table = StepTable({{"Timestamp"}});
    for (uint32_t i = 0; i < readings->Size(); ++i) {
      auto reading = readings->GetAt(i);
      table.AddRow(StepCells({FormatDate(reading->Timestamp())}, *reading));
    }
    table.Print(std::cout);
  });

  std::cout << "\n  Step reading now and " << kAskedHoursAgo
            << " hours ago (GetCurrentReadingAsync, GetStepCountAtAsync):\n";
  Table single = StepTable({{"Asked for"}, {"Timestamp"}});
  Attempt("GetCurrentReadingAsync", [&] { AddStepReading(single, "now", Await(counter->GetCurrentReadingAsync())); });
  Attempt("GetStepCountAtAsync",
          [&] { AddStepReading(single, FormatDate(asked), Await(counter->GetStepCountAtAsync(asked))); });
  single.Print(std::cout);
}

void ShowActivity(DateTime now, DateTime asked) {
  Heading("Activity");
  auto monitor = GetMonitor<kinet::IActivityMonitor>(kinet::kActivityMonitorClass);
  if (!monitor) return;

  auto showReading = [](const std::string& label, const Ref<kinet::IActivityMonitorReadingPublicNonVirtuals>& reading) {
    ShowOne(label, reading, "none known", [](const kinet::IActivityMonitorReadingPublicNonVirtuals& r) {
      return KinetDemo::ActivityName(r.Mode()) + ", since " + FormatDate(r.Timestamp());
    });
  };
  Attempt("GetCurrentReadingAsync", [&] { showReading("Current activity", Await(monitor->GetCurrentReadingAsync())); });
  Attempt("GetActivityAtAsync",
          [&] { showReading("Activity at " + FormatDate(asked), Await(monitor->GetActivityAtAsync(asked))); });

  Attempt("GetActivityHistoryAsync", [&] {
    auto history = Await(monitor->GetActivityHistoryAsync(DateTime{now.UniversalTime - kDay}, TimeSpan{kDay}));
    std::cout << "\n  Activity history of the last day (" << history->Size() << " readings):\n";
    Table table({{"Timestamp"}, {"Mode"}, {"Held for", Align::Right}});
    for (uint32_t i = 0; i < history->Size(); ++i) {
      auto reading = history->GetAt(i);
      // Each reading holds until the next one; the last one until now.
      const int64_t until =
          i + 1 < history->Size() ? history->GetAt(i + 1)->Timestamp().UniversalTime : now.UniversalTime;
      table.AddRow({FormatDate(reading->Timestamp()), KinetDemo::ActivityName(reading->Mode()),
                    FormatDuration(TimeSpan{until - reading->Timestamp().UniversalTime})});
    }
    table.Print(std::cout);
  });
}

// visitsReported: whether the place's Timestamp, durations and Number came
// from the service.
void AddPlace(Table& table, const Ref<kinet::IPlacePublicNonVirtuals>& place, bool visitsReported) {
  table.AddRow({std::to_string(place->Id()), KinetDemo::PlaceKindName(place->Kind()),
                KinetDemo::FormatPosition(place->Position()), KinetDemo::FormatNumber(place->Value(), 1),
                IfReported(visitsReported, FormatDate(place->Timestamp())),
                IfReported(visitsReported, FormatDuration(place->FirstDuration())),
                IfReported(visitsReported, FormatDuration(place->SecondDuration())),
                IfReported(visitsReported, std::to_string(place->Number()))});
}

Table PlaceTable() {
  return Table({{"Id", Align::Right},
                {"Kind"},
                {"Position"},
                {"Value", Align::Right},
                {"Timestamp"},
                {"FirstDuration", Align::Right},
                {"SecondDuration", Align::Right},
                {"Number", Align::Right}});
}

void ShowPlace(const std::string& label, const Ref<kinet::IPlacePublicNonVirtuals>& place) {
  ShowOne(label, place, "not known", [](const kinet::IPlacePublicNonVirtuals& p) {
    return "place " + std::to_string(p.Id()) + " at " + KinetDemo::FormatPosition(p.Position());
  });
}

void ShowPlaces(DateTime now, DateTime asked, int days, const ReportedFields& reported) {
  Heading("Places");
  auto monitor = GetMonitor<kinet::IPlaceMonitor>(kinet::kPlaceMonitorClass);
  if (!monitor) return;

  uint32_t lastListedId = 0;  // asked for by id below; 0 if none was listed
  Attempt("GetKnownPlacesAsync", [&] {
    auto places = Await(monitor->GetKnownPlacesAsync());
    std::cout << "  Known places (" << places->Size() << "):\n";
    Table table = PlaceTable();
    for (uint32_t i = 0; i < places->Size(); ++i) {
      AddPlace(table, places->GetAt(i), reported.knownPlaceVisits);
      lastListedId = places->GetAt(i)->Id();
    }
    table.Print(std::cout);
  });

  std::cout << "\n";
  Attempt("GetHomeAsync", [&] { ShowPlace("Home", Await(monitor->GetHomeAsync())); });
  Attempt("GetWorkAsync", [&] { ShowPlace("Work", Await(monitor->GetWorkAsync())); });
  Attempt("GetKnownPlaceAsync", [&] {
    ShowPlace("Known place " + std::to_string(lastListedId), Await(monitor->GetKnownPlaceAsync(lastListedId)));
  });

  Attempt("GetPlaceHistoryAsync", [&] {
    const int64_t span = days * kDay;
    auto visits = Await(monitor->GetPlaceHistoryAsync(DateTime{now.UniversalTime - span}, TimeSpan{span}));
    std::cout << "\n  Place history of the last " << days << (days == 1 ? " day (" : " days (") << visits->Size()
              << " visits):\n";
    Table table = PlaceTable();
    // The history's replies have one form only, which reports every field.
    for (uint32_t i = 0; i < visits->Size(); ++i) AddPlace(table, visits->GetAt(i), true);
    table.Print(std::cout);
  });
  std::cout << "\n";
  Attempt("GetPlaceAtAsync",
          [&] { ShowPlace("Place at " + FormatDate(asked), Await(monitor->GetPlaceAtAsync(asked))); });
}

void ShowTrackPoints(DateTime now, DateTime asked, const ReportedFields& reported) {
  Heading("Track points");
  auto monitor = GetMonitor<kinet::ITrackPointMonitor>(kinet::kTrackPointMonitorClass);
  if (!monitor) return;

  Attempt("GetTrackPointsAsync", [&] {
    const int64_t span = kTrackPointHours * kHour;
    auto points = Await(monitor->GetTrackPointsAsync(DateTime{now.UniversalTime - span}, TimeSpan{span}));
    std::cout << "  Track points of the last " << kTrackPointHours << " hours (" << points->Size() << "):\n";
    Table table({{"Timestamp"},
                 {"Duration", Align::Right},
                 {"Mode"},
                 {"Position"},
                 {"Value", Align::Right},
                 {"SecondValue", Align::Right},
                 {"Number", Align::Right}});
    for (uint32_t i = 0; i < points->Size(); ++i) {
      auto point = points->GetAt(i);
      table.AddRow({FormatDate(point->Timestamp()), FormatDuration(point->Duration()),
                    IfReported(reported.pointActivity, KinetDemo::ActivityName(point->Mode())),
                    KinetDemo::FormatPosition(point->Position()), KinetDemo::FormatNumber(point->Value(), 1),
                    IfReported(reported.pointActivity, KinetDemo::FormatNumber(point->SecondValue(), 1)),
                    IfReported(reported.pointNumber, std::to_string(point->Number()))});
    }
    table.Print(std::cout);
  });
  std::cout << "\n";
  Attempt("GetPointAtAsync", [&] {
    ShowOne("Track point at " + FormatDate(asked), Await(monitor->GetPointAtAsync(asked)), "not known",
            [](const kinet::ITrackPointPublicNonVirtuals& point) {
              return "point from " + FormatDate(point.Timestamp()) + " at " +
                     KinetDemo::FormatPosition(point.Position());
            });
  });
}

// What the ReadingChanged handler shares with the app. The handler runs on
// the sensor service's thread and may still be running just after it was
// removed, so it owns its state with a shared reference.
struct ChangeLog {
  std::mutex lock;
  int received = 0;  // guarded by lock; the lock also keeps output lines whole
};

// Listens to ReadingChanged for a few seconds.
void WatchActivityChanges() {
  Heading("Activity changes while watching for " + std::to_string(kWatchSeconds) + " seconds");
  auto monitor = GetMonitor<kinet::IActivityMonitor>(kinet::kActivityMonitorClass);
  if (!monitor) return;

  auto log = std::make_shared<ChangeLog>();
  Attempt("Watching ReadingChanged", [&] {
    auto sensor = platform::As<kinet::ISensor>(monitor);
    Await(sensor->ActivateAsync());
    const auto token =
        monitor->ReadingChanged([log](const Ref<kinet::IActivityMonitor>&,
                                      const Ref<kinet::IActivityMonitorReadingPublicNonVirtuals>& reading) {
          std::lock_guard guard(log->lock);
          ++log->received;
          std::cout << "    " << FormatDate(reading->Timestamp()) << "  " << KinetDemo::ActivityName(reading->Mode())
                    << std::endl;
        });
    monitor->ReadingChangedEnabled(true);
    std::this_thread::sleep_for(std::chrono::seconds(kWatchSeconds));
    monitor->ReadingChangedEnabled(false);
    monitor->ReadingChanged(token);
    Await(sensor->DeactivateAsync());
  });
  std::lock_guard guard(log->lock);
  std::cout << "  " << log->received << (log->received == 1 ? " change" : " changes") << " received.\n";
}

// --- Command line ------------------------------------------------------------

bool ParseNumber(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

void PrintUsage(std::ostream& out) {
  out << "Usage: kinet_demo [--days N] [--older-service] [--seed N]\n"
         "  --days N          days of place history to show, 1 to 10 (default 3)\n"
         "  --older-service   the simulated device runs an older sensor service\n"
         "  --seed N          seed of the simulated device's made-up data (default 1)\n";
}

enum class Parsed { Run, Help, Error };

Parsed ParseOptions(int argc, char** argv, Options& options) {
  auto bad = [](std::string_view why) {
    std::cerr << "kinet_demo: " << why << "\n";
    return Parsed::Error;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    uint64_t number = 0;
    if (arg == "--help" || arg == "-h") return Parsed::Help;
    if (arg == "--older-service") {
      options.olderService = true;
    } else if (arg == "--days") {
      if (i + 1 == argc || !ParseNumber(argv[++i], number) || number < 1 || number > 10) {
        return bad("--days needs a whole number from 1 to 10");
      }
      options.days = static_cast<int>(number);
    } else if (arg == "--seed") {
      if (i + 1 == argc || !ParseNumber(argv[++i], number)) {
        return bad("--seed needs a whole number from 0 to " + std::to_string(std::numeric_limits<uint64_t>::max()));
      }
      options.seed = number;
    } else {
      return bad("unknown argument '" + std::string(arg) + "'");
    }
  }
  return Parsed::Run;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  switch (ParseOptions(argc, argv, options)) {
    case Parsed::Run:
      break;
    case Parsed::Help:
      PrintUsage(std::cout);
      return 0;
    case Parsed::Error:
      PrintUsage(std::cerr);
      return 2;
  }

  // The phone's part: which sensor service stands behind the client library.
  Vesk::Testing::SimulatedDeviceOptions device;
  device.seed = options.seed;
  device.olderService = options.olderService;
  Vesk::Testing::UseSimulatedDevice(device);

  const DateTime now{platform::GetSystemTimeAsFileTime()};
  std::cout << "Orvel.Kinet demo on the simulated device (seed " << options.seed << ", "
            << (options.olderService ? "older" : "current") << " sensor service)\n"
            << "Now: " << FormatDate(now) << "\n";

  const DateTime asked{now.UniversalTime - kAskedHoursAgo * kHour};
  const ReportedFields reported = ShowSupportAndSettings();
  ShowSteps(now, asked);
  ShowActivity(now, asked);
  ShowPlaces(now, asked, options.days, reported);
  ShowTrackPoints(now, asked, reported);
  WatchActivityChanges();
  return 0;
}
