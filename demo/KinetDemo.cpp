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
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

struct Options {
  int days = 3;  // of the place history, 1 to 10
  bool olderService = false;
  uint64_t seed = 1;
};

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

void ShowSupportAndSettings() {
  Heading("Sensors, capabilities and settings");

  std::cout << "  Support of each sensor (IsSupportedAsync):\n";
  Table sensors({{"Sensor"}, {"Supported"}});
  AddSupport<kinet::IActivityMonitor>(sensors, kinet::SensorType::ActivityMonitor, kinet::kActivityMonitorClass);
  AddSupport<kinet::IStepCounter>(sensors, kinet::SensorType::StepCounter, kinet::kStepCounterClass);
  AddSupport<kinet::IPlaceMonitor>(sensors, kinet::SensorType::PlaceMonitor, kinet::kPlaceMonitorClass);
  AddSupport<kinet::ITrackPointMonitor>(sensors, kinet::SensorType::TrackPointMonitor, kinet::kTrackPointMonitorClass);
  sensors.Print(std::cout);

  Table facts({{""}, {""}});
  Attempt("KinetHelper", [&] {
    auto helper = GetStatics<kinet::IKinetHelperStatics>(kinet::kKinetHelperClass);
    Attempt("GetSupportLevelAsync", [&] {
      facts.AddRow({"Support level", std::to_string(Await(helper->GetSupportLevelAsync()))});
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
  });
  Attempt("KinetTrigger", [&] {
    auto triggers = GetStatics<kinet::IKinetTriggerStatics>(kinet::kKinetTriggerClass);
    facts.AddRow({"Trigger PedometerUpdate", triggers->PedometerUpdate().ToUtf8()});
    facts.AddRow({"Trigger MotionDataCleared", triggers->MotionDataCleared().ToUtf8()});
    facts.AddRow({"Trigger KinetApiStateChanged", triggers->KinetApiStateChanged().ToUtf8()});
  });
  std::cout << "\n  KinetHelper and KinetTrigger:\n";
  facts.Print(std::cout);
}

// Columns of a step count, after a first column of the caller's.
Table StepTable(const std::string& firstHeading) {
  return Table({{firstHeading},
                {"FirstStepCount", Align::Right},
                {"FirstStepDuration", Align::Right},
                {"SecondStepCount", Align::Right},
                {"SecondStepDuration", Align::Right}});
}

void AddStepCount(Table& table, const std::string& range, const Ref<kinet::IStepCountPublicNonVirtuals>& count) {
  if (!count) {
    table.AddRow({range, "(no readings)"});
    return;
  }
  table.AddRow({range, std::to_string(count->FirstStepCount()), FormatDuration(count->FirstStepDuration()),
                std::to_string(count->SecondStepCount()), FormatDuration(count->SecondStepDuration())});
}

void ShowSteps(DateTime now) {
  Heading("Steps");
  auto counter = GetMonitor<kinet::IStepCounter>(kinet::kStepCounterClass);
  if (!counter) return;

  const DateTime today{now.UniversalTime - now.UniversalTime % kDay};  // midnight UTC
  std::cout << "  Step counts (GetStepCountForRangeAsync):\n";
  Table counts = StepTable("Range");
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
    Table table = StepTable("Timestamp");
    for (uint32_t i = 0; i < readings->Size(); ++i) {
      auto reading = readings->GetAt(i);
      table.AddRow({FormatDate(reading->Timestamp()), std::to_string(reading->FirstStepCount()),
                    FormatDuration(reading->FirstStepDuration()), std::to_string(reading->SecondStepCount()),
                    FormatDuration(reading->SecondStepDuration())});
    }
    table.Print(std::cout);
  });
}

void ShowActivity(DateTime now) {
  Heading("Activity");
  auto monitor = GetMonitor<kinet::IActivityMonitor>(kinet::kActivityMonitorClass);
  if (!monitor) return;

  Attempt("GetCurrentReadingAsync", [&] {
    auto current = Await(monitor->GetCurrentReadingAsync());
    if (!current) {
      std::cout << "  Current activity: none known\n";
      return;
    }
    std::cout << "  Current activity: " << KinetDemo::ActivityName(current->Mode()) << ", since "
              << FormatDate(current->Timestamp()) << "\n";
  });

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

void AddPlace(Table& table, const Ref<kinet::IPlacePublicNonVirtuals>& place) {
  table.AddRow({std::to_string(place->Id()), KinetDemo::PlaceKindName(place->Kind()),
                KinetDemo::FormatPosition(place->Position()), KinetDemo::FormatNumber(place->Value(), 1),
                FormatDate(place->Timestamp()), FormatDuration(place->FirstDuration()),
                FormatDuration(place->SecondDuration()), std::to_string(place->Number())});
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

void ShowPlaces(DateTime now, int days) {
  Heading("Places");
  auto monitor = GetMonitor<kinet::IPlaceMonitor>(kinet::kPlaceMonitorClass);
  if (!monitor) return;

  Attempt("GetKnownPlacesAsync", [&] {
    auto places = Await(monitor->GetKnownPlacesAsync());
    std::cout << "  Known places (" << places->Size() << "):\n";
    Table table = PlaceTable();
    for (uint32_t i = 0; i < places->Size(); ++i) AddPlace(table, places->GetAt(i));
    table.Print(std::cout);
  });

  auto showOne = [](const char* label, const Ref<kinet::IPlacePublicNonVirtuals>& place) {
    std::cout << "  " << label << ": ";
    if (!place) {
      std::cout << "not known\n";
      return;
    }
    std::cout << "place " << place->Id() << " at " << KinetDemo::FormatPosition(place->Position()) << "\n";
  };
  std::cout << "\n";
  Attempt("GetHomeAsync", [&] { showOne("Home", Await(monitor->GetHomeAsync())); });
  Attempt("GetWorkAsync", [&] { showOne("Work", Await(monitor->GetWorkAsync())); });

  Attempt("GetPlaceHistoryAsync", [&] {
    const int64_t span = days * kDay;
    auto visits = Await(monitor->GetPlaceHistoryAsync(DateTime{now.UniversalTime - span}, TimeSpan{span}));
    std::cout << "\n  Place history of the last " << days << (days == 1 ? " day (" : " days (") << visits->Size()
              << " visits):\n";
    Table table = PlaceTable();
    for (uint32_t i = 0; i < visits->Size(); ++i) AddPlace(table, visits->GetAt(i));
    table.Print(std::cout);
  });
}

void ShowTrackPoints(DateTime now) {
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
                    KinetDemo::ActivityName(point->Mode()), KinetDemo::FormatPosition(point->Position()),
                    KinetDemo::FormatNumber(point->Value(), 1), KinetDemo::FormatNumber(point->SecondValue(), 1),
                    std::to_string(point->Number())});
    }
    table.Print(std::cout);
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
        return bad("--days needs a number from 1 to 10");
      }
      options.days = static_cast<int>(number);
    } else if (arg == "--seed") {
      if (i + 1 == argc || !ParseNumber(argv[++i], number)) return bad("--seed needs a number");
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

  ShowSupportAndSettings();
  ShowSteps(now);
  ShowActivity(now);
  ShowPlaces(now, options.days);
  ShowTrackPoints(now);
  WatchActivityChanges();
  return 0;
}
