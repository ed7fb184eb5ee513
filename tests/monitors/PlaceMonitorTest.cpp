// The place monitor against the scripted service: which known-places message
// it sends for each capability record, the places it decodes from
// hand-written blocks of both record forms, the status handling that differs
// between the known places and the history, the kind filter, and the queries
// built on the two lists. Also against the simulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "MonitorTestSupport.h"
#include "monitors/PlaceMonitor.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Collections.h"
#include "platform/Tracing.h"
#include "service/HidController.h"
#include "veskclient/testing/SimulatedDevice.h"

namespace Orvel::Kinet {
namespace {

using namespace Orvel::Kinet::Testing;
using platform::Await;
using PlaceRef = Ref<IPlacePublicNonVirtuals>;
using Capabilities = std::vector<std::pair<uint32_t, uint32_t>>;

// PlaceMessagesSent keeps every id from 3003 through 3015, so all four of these place messages
// fall inside its range and nothing else the service sends does.
constexpr uint16_t kKnownPlacesV1Message = 3003;
constexpr uint16_t kKnownPlacesV2Message = 3013;
constexpr uint16_t kKnownPlacesV3Message = 3014;
constexpr uint16_t kPlaceHistoryMessage = 3015;

// The history test below shows that kSecond is 10,000,000 ticks, since 2^64 - 1 seconds come back
// as -kSecond. An hour is therefore 36,000,000,000 ticks.
constexpr int64_t kHour = 3600 * kSecond;
// These are statuses the monitor reports with texts of their own, "Sensor deactivated" and
// "Location is disabled", as the failure tables below expect.
constexpr platform::HResult kSensorDeactivated = platform::MakeHResult(0x8007048C);
constexpr platform::HResult kLocationDisabled = platform::MakeHResult(0x8007048F);

// Writes the bit pattern of the double as a little-endian 64-bit integer. The decoded coordinates
// and values can then be compared for exact equality.
void PutDouble(Bytes& bytes, size_t offset, double value) {
  PutLE<uint64_t>(bytes, offset, std::bit_cast<uint64_t>(value));
}

// The two record forms: the first (messages 3003 and 3013) and the third
// (messages 3014 and 3015).
enum class Form { First, Third };

// Records are packed from byte 4, so a first-form block has room for (3844 - 4) / 64 = 60 records
// and a third-form block has room for (3704 - 4) / 74 = 50.
size_t BlockSize(Form form) { return form == Form::First ? 3844 : 3704; }
size_t RecordSize(Form form) { return form == Form::First ? 64 : 74; }

// Holds the field values of one place record. The last four fields exist only in the third form.
// The two Seconds fields are whole seconds, which the monitor turns into tick durations.
struct WirePlace {
  uint32_t id = 0;
  uint32_t kind = 0;
  double coordinate1 = 0.0;
  double coordinate2 = 0.0;
  double coordinate3 = 0.0;
  double value = 0.0;
  int64_t timestamp = 0;
  uint64_t firstSeconds = 0;
  uint16_t number = 0;
  uint64_t secondSeconds = 0;
};

// One record as the service writes it; the bytes that are never read hold
// 0xEE.
Bytes PlaceRecord(Form form, const WirePlace& place) {
  // The 0xEE fill makes any read of a byte the layout leaves unused show up as a wrong value.
  // Bytes 40 to 47 are unused in both forms, and bytes 40 to 63 are unused in the first form.
  Bytes bytes(RecordSize(form), 0xEE);
  PutLE<uint32_t>(bytes, 0, place.id);
  PutLE<uint32_t>(bytes, 4, place.kind);
  PutDouble(bytes, 8, place.coordinate1);
  PutDouble(bytes, 16, place.coordinate2);
  PutDouble(bytes, 24, place.coordinate3);
  PutDouble(bytes, 32, place.value);
  // The number at byte 64 takes two bytes, so the second seconds start at 66 and the third-form
  // record ends at exactly 74 bytes.
  if (form == Form::Third) {
    PutLE<int64_t>(bytes, 48, place.timestamp);
    PutLE<uint64_t>(bytes, 56, place.firstSeconds);
    PutLE<uint16_t>(bytes, 64, place.number);
    PutLE<uint64_t>(bytes, 66, place.secondSeconds);
  }
  return bytes;
}

// One block: number, record count, the records packed from byte 4.
Bytes PlaceBlock(Form form, uint16_t number, const std::vector<WirePlace>& places) {
  // The zero fill leaves every unused record slot at zero. The count at byte 2 tells the monitor
  // how many slots to read.
  Bytes block(BlockSize(form), 0);
  PutLE<uint16_t>(block, 0, number);
  PutLE<uint16_t>(block, 2, static_cast<uint16_t>(places.size()));
  for (size_t i = 0; i < places.size(); ++i) {
    Bytes record = PlaceRecord(form, places[i]);
    // Record i starts at 4 + RecordSize(form) * i. For example, the second third-form record
    // starts at byte 78.
    std::memcpy(block.data() + 4 + RecordSize(form) * i, record.data(), record.size());
  }
  return block;
}

ScriptedReply PlacesReply(Form form, const std::vector<WirePlace>& places) {
  // Builds a successful reply of one block numbered 1. Every test uses this shape unless it is
  // testing the block rules.
  return Reply(platform::hresult::kOk, PlaceBlock(form, 1, places));
}

std::vector<PlaceRef> ToVector(const Ref<IVector<PlaceRef>>& places) {
  // A null list records a test failure but still yields an empty vector, so the checks that follow
  // can run.
  EXPECT_TRUE(places);
  return places ? platform::ToStdVector<PlaceRef>(places) : std::vector<PlaceRef>{};
}

std::vector<uint32_t> IdsOf(const std::vector<PlaceRef>& places) {
  std::vector<uint32_t> ids;
  for (const PlaceRef& place : places) ids.push_back(place->Id());
  return ids;
}

// A scripted service on which the place sensor is available and whose
// capability record names neither the second nor the third form, so known
// places go out as message 3003.
class PlaceMonitorTest : public ::testing::Test {
 protected:
  // Version 1030 is one at which the choice cases below honour the capability record, and version
  // 1010 is one at which they ignore it. The pair {7, 5} holds neither key 5 nor key 10, the keys
  // that pick the later forms, so known places go out as message 3003.
  void SetUp() override {
    m_service = Vesk::Testing::UseScriptedService();
    m_service->SetReply(kVersionMessage, VersionReply(1030));
    m_service->SetReply(kSensorStatusMessage, Reply(platform::hresult::kOk));
    m_service->SetReply(kCapabilitiesMessage, CapabilitiesReply({{7, 5}}));
  }

  // Clears the messages sent while the monitor is created, so each test sees only what its own
  // queries send.
  Ref<IPlaceMonitor> Monitor() {
    Ref<IPlaceMonitor> monitor = Await(PlaceMonitor::GetDefaultAsync());
    m_service->ClearSent();
    return monitor;
  }

  // The place messages sent so far, in order.
  std::vector<SentMessage> PlaceMessagesSent() const {
    std::vector<SentMessage> sent;
    for (SentMessage& message : m_service->Sent()) {
      // The id range keeps the four place messages and drops the version, status and capability
      // traffic.
      if (message.messageId >= kKnownPlacesV1Message && message.messageId <= kPlaceHistoryMessage) {
        sent.push_back(std::move(message));
      }
    }
    return sent;
  }
  std::vector<uint16_t> PlaceMessageIdsSent() const {
    std::vector<uint16_t> ids;
    for (const SentMessage& message : PlaceMessagesSent()) ids.push_back(message.messageId);
    return ids;
  }

  std::shared_ptr<ScriptedService> m_service;
};

// --- Frame values -------------------------------------------------------------

TEST_F(PlaceMonitorTest, RegistersAsClientThreeAndChecksSensorTypeTwo) {
  // TracedTexts collects events from the moment it is constructed, so here it also sees the
  // creation traces.
  TracedTexts events;
  Ref<platform::IActivationFactory> factory = MakePlaceMonitorFactory();
  // The monitor is created through the factory's statics rather than through
  // PlaceMonitor::GetDefaultAsync, and the test checks the factory's own class name first.
  EXPECT_EQ(factory->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.__PlaceMonitorActivationFactory"));
  auto statics = platform::As<IPlaceMonitorStatics>(factory);

  Ref<IPlaceMonitor> monitor = Await(statics->GetDefaultAsync());
  EXPECT_EQ(monitor->GetRuntimeClassName(), platform::String(kPlaceMonitorClass));
  std::vector<SentMessage> sent = m_service->Sent();
  auto check = std::find_if(sent.begin(), sent.end(),
                            [](const SentMessage& message) { return message.messageId == kSensorStatusMessage; });
  ASSERT_NE(check, sent.end());
  // The status check's payload is the sensor type 2, written as four little-endian bytes.
  EXPECT_EQ(check->payload, (Bytes{2, 0, 0, 0}));
  std::vector<HIDClientId> ids = HidController::RegisteredIdsForTesting();
  // Creating the monitor registers exactly one HID client, the place monitor's.
  EXPECT_EQ(ids, std::vector<HIDClientId>{HIDClientId::PlaceMonitor});

  Ref<ISensor> sensor = platform::As<ISensor>(monitor);
  EXPECT_EQ(sensor->Type(), SensorType::PlaceMonitor);
  EXPECT_TRUE(Await(statics->IsSupportedAsync()));
  // Deactivation removes the HID registration and activation restores it, so the registration
  // follows the sensor's active state.
  Await(sensor->DeactivateAsync());
  EXPECT_TRUE(HidController::RegisteredIdsForTesting().empty());
  Await(sensor->ActivateAsync());
  EXPECT_EQ(HidController::RegisteredIdsForTesting(), std::vector<HIDClientId>{HIDClientId::PlaceMonitor});

  // Only the four public calls write info events. The class-name, type and factory calls add none.
  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"PlaceMonitor::GetDefaultAsync()",
                               u"PlaceMonitor::IsSupportedAsync()",
                               u"PlaceMonitor::DeactivateAsync()",
                               u"PlaceMonitor::ActivateAsync()",
                           }));
}

// --- Choice of the known-places message ----------------------------------------

struct ChoiceCase {
  // The case name; PrintTo and the suite's name generator both use it.
  const char* name;
  // The service version given in the version reply.
  uint32_t version;
  // nullopt: message 5 fails, so there is no capability record.
  std::optional<Capabilities> capabilities;
  // The first capability fetch fails; the second gets the record.
  bool firstFetchFails;
  // The known-places message this case expects to be sent.
  uint16_t message;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// The capability record is cached for the life of the process, so every
// case runs in a test (a process) of its own.
class KnownPlacesChoiceTest : public PlaceMonitorTest, public ::testing::WithParamInterface<ChoiceCase> {};

// All three known-places messages are scripted with the same two places. Whichever message the
// monitor picks, the test checks that it decodes that message in its own form.
TEST_P(KnownPlacesChoiceTest, SendsTheMessageOfTheRecordAndReadsItsForm) {
  const ChoiceCase& c = GetParam();
  m_service->SetReply(kVersionMessage, VersionReply(c.version));
  if (c.capabilities) {
    m_service->SetReply(kCapabilitiesMessage, CapabilitiesReply(*c.capabilities));
  } else {
    m_service->SetReply(kCapabilitiesMessage, Reply(platform::hresult::kFail));
  }
  // A queued reply is used before the standing one, so only the first capability fetch fails.
  if (c.firstFetchFails) m_service->QueueReply(kCapabilitiesMessage, Reply(platform::hresult::kFail));
  // Every form answers: a place to keep and one of kind 6 to drop.
  const WirePlace kept{.id = 11,
                       .kind = 1,
                       .coordinate1 = 1.5,
                       .coordinate2 = -2.5,
                       .coordinate3 = 3.25,
                       .value = 40.0,
                       .timestamp = 5 * kHour,
                       .firstSeconds = 60,
                       .number = 0xFFFF,
                       .secondSeconds = 2};
  // Kind 6 lies outside the kept kinds 0 to 5, so this record checks the kind filter in every
  // form.
  const WirePlace dropped{.id = 12, .kind = 6};
  m_service->SetReply(kKnownPlacesV1Message, PlacesReply(Form::First, {kept, dropped}));
  m_service->SetReply(kKnownPlacesV2Message, PlacesReply(Form::First, {kept, dropped}));
  m_service->SetReply(kKnownPlacesV3Message, PlacesReply(Form::Third, {kept, dropped}));
  Ref<IPlaceMonitor> monitor = Monitor();
  TracedTexts events;

  std::vector<PlaceRef> places = ToVector(Await(monitor->GetKnownPlacesAsync()));

  std::vector<SentMessage> sent = PlaceMessagesSent();
  // Exactly one place message goes out, and its payload is empty, whatever the form.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageId, c.message);
  EXPECT_TRUE(sent[0].payload.empty());
  const bool third = c.message == kKnownPlacesV3Message;
  // Messages 3003 and 3013 both trace as GetKnownPlacesV1, since both use the first form. Only
  // 3014 traces as V3.
  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"PlaceMonitor::GetKnownPlacesAsync()",
                               third ? u"PlaceMonitor::GetKnownPlacesV3()" : u"PlaceMonitor::GetKnownPlacesV1()",
                           }));
  ASSERT_EQ(places.size(), 1u);
  const PlaceRef& place = places[0];
  EXPECT_EQ(place->Id(), 11u);
  EXPECT_EQ(place->Kind(), PlaceKind::Home);
  EXPECT_EQ(place->Position(), (Coordinates{1.5, -2.5, 3.25}));
  EXPECT_EQ(place->Value(), 40.0);
  // The first form leaves the four values it lacks at 0.
  EXPECT_EQ(place->Timestamp().UniversalTime, third ? 5 * kHour : 0);
  EXPECT_EQ(place->FirstDuration().Duration, third ? 60 * kSecond : 0);
  EXPECT_EQ(place->SecondDuration().Duration, third ? 2 * kSecond : 0);
  // The number 0xFFFF checks that all 16 unsigned bits survive.
  EXPECT_EQ(place->Number(), third ? 0xFFFFu : 0u);
}

// The cases bear out the rule. Key 5 set to 1 picks 3013. Key 10 set to 1 picks 3014, and 3014
// wins when both keys are set. Both keys at 0, or no record at all, fall back to 3003. At version
// 1010 the record is ignored.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, KnownPlacesChoiceTest,
    ::testing::Values(
        ChoiceCase{"NoRecord", 1030, std::nullopt, false, kKnownPlacesV1Message},
        ChoiceCase{"OlderServiceWithoutList", 1010, Capabilities{{5, 1}, {10, 1}}, false, kKnownPlacesV1Message},
        ChoiceCase{"Neither", 1030, Capabilities{{5, 0}, {10, 0}}, false, kKnownPlacesV1Message},
        ChoiceCase{"SecondOnly", 1030, Capabilities{{5, 1}}, false, kKnownPlacesV2Message},
        ChoiceCase{"ThirdOnly", 1030, Capabilities{{10, 1}}, false, kKnownPlacesV3Message},
        ChoiceCase{"Both", 1030, Capabilities{{5, 1}, {10, 1}}, false, kKnownPlacesV3Message},
        // The choice of the third form saw no record; the
        // first form's own fetch then finds the second form.
        ChoiceCase{"OnlyTheSecondFetchSucceeds", 1030, Capabilities{{5, 1}, {10, 1}}, true, kKnownPlacesV2Message}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

// --- Status and length handling of the two lists ---------------------------------

// What a query ends with: a list of `count` places, or a failure.
struct Outcome {
  platform::HResult failure;  // 0: success
  // The expected error text. It is empty when the failure has no text of its own.
  const char* message;
  size_t count;
  // Whether the query writes exactly one error event.
  bool errorEvent;
};

// Ways to arrange the reply bytes. The last three shapes show that only the last block's number is
// checked against the block count, and that a tail shorter than a block is ignored.
enum class Shape {
  OneBlock,
  NoBytes,
  ShortOfABlock,
  TwoBlocksLastNumberedOne,
  BlocksNumberedSevenAndTwo,
  TwoBlocksAndMore
};

Bytes ReplyBytes(Form form, Shape shape) {
  // Kind 2 passes the known-places filter, so each whole block adds one place to either list.
  const WirePlace place{.id = 1, .kind = 2};
  switch (shape) {
    case Shape::OneBlock:
      return PlaceBlock(form, 1, {place});
    case Shape::NoBytes:
      return {};
    case Shape::ShortOfABlock:
      // One byte short of a whole block.
      return Bytes(BlockSize(form) - 1, 0);
    case Shape::TwoBlocksLastNumberedOne:
      return Join({PlaceBlock(form, 1, {place}), PlaceBlock(form, 1, {place})});
    case Shape::BlocksNumberedSevenAndTwo:
      return Join({PlaceBlock(form, 7, {place}), PlaceBlock(form, 2, {place})});
    case Shape::TwoBlocksAndMore:
      return Join({PlaceBlock(form, 1, {place}), PlaceBlock(form, 2, {place}), Bytes(100, 0xEE)});
  }
  // Returned only for a value outside the enumeration.
  return {};
}

TEST_F(PlaceMonitorTest, KnownPlacesAndHistoryTreatStatusesAndLengthsDifferently) {
  struct Case {
    const char* name;
    platform::HResult status;
    Shape shape;
    Outcome known;
    Outcome history;
  };
  // The status the monitor raises when the last block's number disagrees with the block count. It
  // comes with its own text and an error event.
  const Outcome kFailedToQuery{kFailedToQueryData, "Failed to query data", 0, true};
  // Not found gives known places an empty list with no error event, but fails the history with
  // kFail and an event. Success without bytes fails known places with kFail and the history with
  // kInvalidData. Blocks numbered 7 then 2 pass, because only the last number, 2, must equal the
  // count of 2.
  const Case cases[] = {
      {"not found", kNotFound, Shape::OneBlock, {0, "", 0, false}, {platform::hresult::kFail, "", 0, true}},
      {"not found, other facility",
       platform::MakeHResult(0x00000490),
       Shape::OneBlock,
       {0, "", 0, false},
       {platform::hresult::kFail, "", 0, true}},
      {"inactive client",
       kSensorDeactivated,
       Shape::NoBytes,
       {kSensorDeactivated, "Sensor deactivated", 0, true},
       {kSensorDeactivated, "Sensor deactivated", 0, true}},
      {"time-out",
       platform::hresult::kFail,
       Shape::NoBytes,
       {platform::hresult::kFail, "", 0, true},
       {platform::hresult::kFail, "", 0, true}},
      {"success without bytes",
       platform::hresult::kOk,
       Shape::NoBytes,
       {platform::hresult::kFail, "", 0, false},
       {kInvalidData, "", 0, false}},
      {"shorter than a block",
       platform::hresult::kOk,
       Shape::ShortOfABlock,
       {platform::hresult::kFail, "", 0, false},
       {platform::hresult::kFail, "", 0, false}},
      {"last block numbered 1 of 2", platform::hresult::kOk, Shape::TwoBlocksLastNumberedOne, kFailedToQuery,
       kFailedToQuery},
      {"blocks numbered 7 and 2",
       platform::hresult::kOk,
       Shape::BlocksNumberedSevenAndTwo,
       {0, "", 2, false},
       {0, "", 2, false}},
      {"bytes after the last block",
       platform::hresult::kOk,
       Shape::TwoBlocksAndMore,
       {0, "", 2, false},
       {0, "", 2, false}},
  };
  Ref<IPlaceMonitor> monitor = Monitor();
  // The same monitor serves every row; only the scripted replies change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists get the same status and shape, each in its own form: the first form for 3003 and
    // the third form for 3015.
    m_service->SetReply(kKnownPlacesV1Message, Reply(c.status, ReplyBytes(Form::First, c.shape)));
    m_service->SetReply(kPlaceHistoryMessage, Reply(c.status, ReplyBytes(Form::Third, c.shape)));
    // A TracedTexts made just before each query counts only that query's error events.
    const auto expect = [](auto operation, const Outcome& outcome, const TracedTexts& events) {
      if (outcome.failure == 0) {
        EXPECT_EQ(ToVector(Await(operation)).size(), outcome.count);
      } else {
        EXPECT_FAILS_WITH(operation, outcome.failure, outcome.message);
      }
      EXPECT_EQ(events.Errors().size(), outcome.errorEvent ? 1u : 0u);
    };
    {
      SCOPED_TRACE("known places");
      TracedTexts events;
      expect(monitor->GetKnownPlacesAsync(), c.known, events);
    }
    {
      SCOPED_TRACE("history");
      TracedTexts events;
      // The start and the span are an hour each. This test does not check the history payload.
      expect(monitor->GetPlaceHistoryAsync(DateTime{kHour}, TimeSpan{kHour}), c.history, events);
    }
  }
}

// --- Kind filter -------------------------------------------------------------------

TEST_F(PlaceMonitorTest, KindFilterDropsUnknownKindsFromKnownPlacesOnly) {
  std::vector<WirePlace> places;
  // Kinds 0 to 6 plus two values with the top bit set. The ids run from 100 to 108 in the same
  // order.
  const uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 0xFFFFFFFF, 0x80000000};
  for (uint32_t i = 0; i < std::size(kinds); ++i) places.push_back({.id = 100 + i, .kind = kinds[i]});
  m_service->SetReply(kKnownPlacesV1Message, PlacesReply(Form::First, places));
  m_service->SetReply(kPlaceHistoryMessage, PlacesReply(Form::Third, places));
  Ref<IPlaceMonitor> monitor = Monitor();

  // Known places keep kinds 0 to 5 only, in reply order, and drop kind 6 and both large values.
  EXPECT_EQ(IdsOf(ToVector(Await(monitor->GetKnownPlacesAsync()))),
            (std::vector<uint32_t>{100, 101, 102, 103, 104, 105}));

  // The history keeps every kind, including values no enum member names.
  std::vector<PlaceRef> history = ToVector(Await(monitor->GetPlaceHistoryAsync(DateTime{0}, TimeSpan{kHour})));
  EXPECT_EQ(IdsOf(history), (std::vector<uint32_t>{100, 101, 102, 103, 104, 105, 106, 107, 108}));
  ASSERT_EQ(history.size(), 9u);
  // Kind 0xFFFFFFFF passes through unchanged and reads back as -1 through a signed 32-bit cast.
  EXPECT_EQ(static_cast<int32_t>(history[7]->Kind()), -1);
}

// --- Home, work and one place by id --------------------------------------------

TEST_F(PlaceMonitorTest, HomeWorkAndByIdGiveTheFirstMatchInReplyOrderOrNull) {
  // Home is kind 1, and there are two kind-1 places. No place has kind 2, the work kind. Id 7
  // appears twice with different kinds. Together these show which match wins.
  m_service->SetReply(kKnownPlacesV1Message, PlacesReply(Form::First, {
                                                                          {.id = 5, .kind = 6},  // dropped
                                                                          {.id = 7, .kind = 0},
                                                                          {.id = 8, .kind = 1},
                                                                          {.id = 9, .kind = 1},
                                                                          {.id = 0, .kind = 3},
                                                                          {.id = 7, .kind = 4},
                                                                      }));
  Ref<IPlaceMonitor> monitor = Monitor();
  struct Case {
    const char* name;
    Ref<IAsyncOperation<PlaceRef>> operation;
    std::optional<uint32_t> id;
    std::optional<PlaceKind> kind;
  };
  // All six operations are started before any of them is awaited.
  const Case cases[] = {
      {"home: first of two", monitor->GetHomeAsync(), 8, PlaceKind::Home},
      {"work: none", monitor->GetWorkAsync(), std::nullopt, std::nullopt},
      {"id shared by two", monitor->GetKnownPlaceAsync(7), 7, PlaceKind::Kind0},
      {"id 0", monitor->GetKnownPlaceAsync(0), 0, PlaceKind::Kind3},
      {"id of a dropped place", monitor->GetKnownPlaceAsync(5), std::nullopt, std::nullopt},
      {"unknown id", monitor->GetKnownPlaceAsync(42), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceRef place = Await(c.operation);
    if (!c.id) {
      EXPECT_FALSE(place);
      continue;
    }
    ASSERT_TRUE(place);
    EXPECT_EQ(place->Id(), *c.id);
    EXPECT_EQ(place->Kind(), *c.kind);
  }
  // Each query sends its own 3003, six in all, so the list is fetched afresh for every call.
  EXPECT_EQ(PlaceMessageIdsSent(), std::vector<uint16_t>(std::size(cases), kKnownPlacesV1Message));
}

TEST_F(PlaceMonitorTest, HomeWorkAndByIdPassOnTheKnownPlacesOutcome) {
  Ref<IPlaceMonitor> monitor = Monitor();
  // Builds three fresh operations each time, so home, work and the by-id query all see every
  // status below.
  const auto queries = [&] {
    return std::vector<Ref<IAsyncOperation<PlaceRef>>>{monitor->GetHomeAsync(), monitor->GetWorkAsync(),
                                                       monitor->GetKnownPlaceAsync(0)};
  };

  // Not found becomes a null place, just as it becomes an empty list for known places.
  m_service->SetReply(kKnownPlacesV1Message, Reply(kNotFound));
  for (const auto& operation : queries()) EXPECT_FALSE(Await(operation));

  m_service->SetReply(kKnownPlacesV1Message, Reply(kLocationDisabled));
  // A failure status passes through to all three queries, with its text.
  for (const auto& operation : queries()) EXPECT_FAILS_WITH(operation, kLocationDisabled, "Location is disabled");

  // Home matches on kind 1 alone, and id 0 counts as a real place.
  m_service->SetReply(kKnownPlacesV1Message, PlacesReply(Form::First, {{.id = 0, .kind = 1}}));
  TracedTexts events;
  EXPECT_TRUE(Await(monitor->GetHomeAsync()));
  // GetHomeAsync runs GetKnownPlacesAsync, which runs the V1 read, and each writes its own event.
  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"PlaceMonitor::GetHomeAsync()",
                               u"PlaceMonitor::GetKnownPlacesAsync()",
                               u"PlaceMonitor::GetKnownPlacesV1()",
                           }));
}

// --- History and the place at a time ---------------------------------------------

TEST_F(PlaceMonitorTest, HistorySendsStartAndStartPlusSpanUnchecked) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t span;
    int64_t end;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The end is start + span in plain 64-bit arithmetic. For example, kMax - 5 + 10 = kMax + 5,
  // which wraps to kMin + 4.
  const Case cases[] = {
      {"an hour", 10 * kHour, kHour, 11 * kHour},
      {"negative span", 10 * kHour, -kHour, 9 * kHour},
      {"sum wraps", kMax - 5, 10, kMin + 4},
  };
  // An empty block makes the history an empty list, not a failure.
  m_service->SetReply(kPlaceHistoryMessage, PlacesReply(Form::Third, {}));
  Ref<IPlaceMonitor> monitor = Monitor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so each case sees exactly one message.
    m_service->ClearSent();
    EXPECT_TRUE(ToVector(Await(monitor->GetPlaceHistoryAsync(DateTime{c.start}, TimeSpan{c.span}))).empty());
    std::vector<SentMessage> sent = PlaceMessagesSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].messageId, kPlaceHistoryMessage);
    // The payload is the start and then the end, 8 bytes each, not the start and the span.
    ASSERT_EQ(sent[0].payload.size(), 16u);
    EXPECT_EQ(GetI64(sent[0].payload, 0), c.start);
    EXPECT_EQ(GetI64(sent[0].payload, 8), c.end);
  }
}

TEST_F(PlaceMonitorTest, HistoryReadsThirdFormRecordsOfEveryBlockInOrder) {
  // Two third-form blocks numbered 1 and 2. The second and third records set only an id, so their
  // other fields are zero.
  ScriptedReply reply = Reply(platform::hresult::kOk, Join({PlaceBlock(Form::Third, 1,
                                                                       {{.id = 1,
                                                                         .kind = 2,
                                                                         .coordinate1 = 0.125,
                                                                         .coordinate2 = 7.0,
                                                                         .coordinate3 = -1.0,
                                                                         .value = 9.5,
                                                                         .timestamp = -kHour,
                                                                         .firstSeconds = 0xFFFFFFFFFFFFFFFF,
                                                                         .number = 0x1234,
                                                                         .secondSeconds = 1},
                                                                        {.id = 2}}),
                                                            PlaceBlock(Form::Third, 2, {{.id = 3}})}));
  // The reply arrives in chunks of 1000 and 6408 bytes, 7408 in all. The first chunk ends inside
  // the first block, so the monitor must join the chunks before cutting them into blocks.
  reply.chunkSizes = {1000, 2 * 3704 - 1000};
  m_service->SetReply(kPlaceHistoryMessage, reply);
  Ref<IPlaceMonitor> monitor = Monitor();

  std::vector<PlaceRef> places = ToVector(Await(monitor->GetPlaceHistoryAsync(DateTime{0}, TimeSpan{kHour})));

  // Records keep their reply order across the block boundary.
  EXPECT_EQ(IdsOf(places), (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_FALSE(places.empty());
  const PlaceRef& place = places[0];
  EXPECT_EQ(place->Kind(), PlaceKind::Work);
  EXPECT_EQ(place->Position(), (Coordinates{0.125, 7.0, -1.0}));
  EXPECT_EQ(place->Value(), 9.5);
  // Unlike the step counter, the place time stamp passes through uncut, negative values included.
  EXPECT_EQ(place->Timestamp().UniversalTime, -kHour);
  // Seconds times 10,000,000, modulo 2^64.
  EXPECT_EQ(place->FirstDuration().Duration, -kSecond);
  // A secondSeconds of 1 becomes 10,000,000 ticks.
  EXPECT_EQ(place->SecondDuration().Duration, kSecond);
  EXPECT_EQ(place->Number(), 0x1234u);
}

TEST_F(PlaceMonitorTest, PlaceAtSendsTheInstantTwiceAndGivesTheFirstPlaceOrNull) {
  const int64_t t = 100 * kHour;
  Ref<IPlaceMonitor> monitor = Monitor();

  // The first place of the reply, though the second lies nearer to t.
  m_service->SetReply(kPlaceHistoryMessage,
                      PlacesReply(Form::Third, {{.id = 1, .timestamp = t - 5 * kHour}, {.id = 2, .timestamp = t}}));
  TracedTexts events;
  // Asks for the place at t.
  PlaceRef place = Await(monitor->GetPlaceAtAsync(DateTime{t}));
  ASSERT_TRUE(place);
  EXPECT_EQ(place->Id(), 1u);
  std::vector<SentMessage> sent = PlaceMessagesSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageId, kPlaceHistoryMessage);
  ASSERT_EQ(sent[0].payload.size(), 16u);
  // The instant goes out as both the start and the end, a history query of zero span.
  EXPECT_EQ(GetI64(sent[0].payload, 0), t);
  EXPECT_EQ(GetI64(sent[0].payload, 8), t);
  // GetPlaceAtAsync runs GetPlaceHistoryAsync, which is why the answer is the history's first
  // record.
  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"PlaceMonitor::GetPlaceAtAsync()",
                               u"PlaceMonitor::GetPlaceHistoryAsync()",
                           }));

  // An empty history gives a null place.
  m_service->SetReply(kPlaceHistoryMessage, PlacesReply(Form::Third, {}));
  EXPECT_FALSE(Await(monitor->GetPlaceAtAsync(DateTime{t})));

  // The history's failure passes through: "not found" is no case of its own.
  m_service->SetReply(kPlaceHistoryMessage, Reply(kNotFound));
  EXPECT_FAILS_WITH(monitor->GetPlaceAtAsync(DateTime{t}), platform::hresult::kFail, "");
}

// --- The simulated device -------------------------------------------------------------

void AnswersEveryQuery(bool olderService) {
  Vesk::Testing::SimulatedDeviceOptions options;
  // A fixed seed makes the simulated device produce the same places on every run.
  options.seed = 11;
  options.olderService = olderService;
  options.liveActivityInterval = std::chrono::milliseconds(0);
  Vesk::Testing::UseSimulatedDevice(options);
  const int64_t now = 133'485'408'000'000'000;  // 2024-01-01 00:00:00 UTC
  // Pinning the system time keeps "now" fixed while the queries below run.
  platform::testing::PinSystemTime(now);

  Ref<IPlaceMonitor> monitor = Await(PlaceMonitor::GetDefaultAsync());
  EXPECT_TRUE(Await(PlaceMonitor::IsSupportedAsync()));

  std::vector<PlaceRef> known = ToVector(Await(monitor->GetKnownPlacesAsync()));
  ASSERT_FALSE(known.empty());
  for (const PlaceRef& place : known) {
    // The simulated known places pass through the kind filter, so no kind is above 5.
    EXPECT_LE(static_cast<uint32_t>(place->Kind()), 5u);
    // The older service has only the first form, which carries no number.
    if (olderService) {
      EXPECT_EQ(place->Number(), 0u);
    }
  }

  PlaceRef home = Await(monitor->GetHomeAsync());
  ASSERT_TRUE(home);
  EXPECT_EQ(home->Kind(), PlaceKind::Home);
  PlaceRef work = Await(monitor->GetWorkAsync());
  ASSERT_TRUE(work);
  EXPECT_EQ(work->Kind(), PlaceKind::Work);
  PlaceRef byId = Await(monitor->GetKnownPlaceAsync(work->Id()));
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->Id(), work->Id());

  std::vector<PlaceRef> visits =
      ToVector(Await(monitor->GetPlaceHistoryAsync(DateTime{now - 240 * kHour}, TimeSpan{240 * kHour})));
  ASSERT_FALSE(visits.empty());
  // Asking at a visit's own time stamp is expected to find a place.
  PlaceRef at = Await(monitor->GetPlaceAtAsync(visits.back()->Timestamp()));
  EXPECT_TRUE(at);
  platform::testing::UnpinSystemTime();
}

// The same checks run against a current service and against an older one.
TEST(PlaceMonitorOnSimulatedDevice, AnswersEveryQuery) { AnswersEveryQuery(false); }
TEST(PlaceMonitorOnSimulatedDevice, AnswersEveryQueryAsAnOlderService) { AnswersEveryQuery(true); }

}  // namespace
}  // namespace Orvel::Kinet
