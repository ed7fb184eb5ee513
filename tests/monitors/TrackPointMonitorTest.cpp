// The track-point monitor against the scripted service: which message it
// sends for each capability record, the points it decodes from hand-written
// blocks of the three record forms, its status handling, the time range it
// sends, and the point at an instant. Also against the simulated device.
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
#include "monitors/TrackPointMonitor.h"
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
using PointRef = Ref<ITrackPointPublicNonVirtuals>;
using Capabilities = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint16_t kTrackPointsV1Message = 3006;
constexpr uint16_t kTrackPointsV2Message = 3009;
constexpr uint16_t kTrackPointsV3Message = 3016;

constexpr int64_t kHour = 3600 * kSecond;
constexpr platform::HResult kSensorDeactivated = platform::MakeHResult(0x8007048C);

// Writes the double's bit pattern through the little-endian 64-bit integer writer, so coordinates
// and values land on the wire in the same byte order as the integer fields.
void PutDouble(Bytes& bytes, size_t offset, double value) {
  PutLE<uint64_t>(bytes, offset, std::bit_cast<uint64_t>(value));
}

// The three record forms, of messages 3006, 3009 and 3016.
enum class Form { V1, V2, V3 };

// Block sizes are fixed per form, whatever the record count: 4 header bytes plus 65 records of 56
// (3644), 65 of 60 (3904) or 55 of 72 (3964); the status test sends 3643 bytes, one short of a
// first-form block.
size_t BlockSize(Form form) { return form == Form::V1 ? 3644 : form == Form::V2 ? 3904 : 3964; }
// A first-form record ends right after the value double at offset 48, so it has no room for the
// number at 56.
size_t RecordSize(Form form) { return form == Form::V1 ? 56 : form == Form::V2 ? 60 : 72; }

// Fields in wire order: the first double is the third coordinate.
struct WirePoint {
  // Every field defaults to zero, so a test can name only the fields it checks, as {.value = 1.0}
  // or {} in the status test.
  double coordinate3 = 0.0;
  double coordinate1 = 0.0;
  double coordinate2 = 0.0;
  int64_t timestamp = 0;
  uint64_t durationSeconds = 0;
  double value = 0.0;
  // The number reaches the wire only in the second and third forms; secondValue and activityFlags
  // only in the third.
  uint32_t number = 0;
  double secondValue = 0.0;
  // The choice test sets 0x10 here and expects the third form to report Activity::Activity4.
  uint16_t activityFlags = 0;
};

// One record as the service writes it; the bytes that are never read hold
// 0xEE, and so do the fields that the form lacks.
Bytes PointRecord(Form form, const WirePoint& point) {
  // In every form bytes 0-7 keep the 0xEE filler, and in the third form so do bytes 68-69, so a
  // decoder that read them would see non-zero data instead of zeros.
  Bytes bytes(RecordSize(form), 0xEE);
  PutDouble(bytes, 8, point.coordinate3);
  PutDouble(bytes, 16, point.coordinate1);
  PutDouble(bytes, 24, point.coordinate2);
  PutLE<int64_t>(bytes, 32, point.timestamp);
  PutLE<uint64_t>(bytes, 40, point.durationSeconds);
  PutDouble(bytes, 48, point.value);
  // Offset 56 lies past the end of a 56-byte first-form record, hence the guard.
  if (form != Form::V1) PutLE<uint32_t>(bytes, 56, point.number);
  if (form == Form::V3) {
    PutDouble(bytes, 60, point.secondValue);
    PutLE<uint16_t>(bytes, 70, point.activityFlags);
  }
  return bytes;
}

// One block: number, record count, the records packed from byte 4.
Bytes PointBlock(Form form, uint16_t number, const std::vector<WirePoint>& points) {
  // The block is zero-filled to its full size, so unused record slots after the count stay zero.
  Bytes block(BlockSize(form), 0);
  PutLE<uint16_t>(block, 0, number);
  PutLE<uint16_t>(block, 2, static_cast<uint16_t>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    Bytes record = PointRecord(form, points[i]);
    // Record i starts at 4 + i * RecordSize; the second first-form record, for example, starts at
    // 4 + 56 = 60.
    std::memcpy(block.data() + 4 + RecordSize(form) * i, record.data(), record.size());
  }
  return block;
}

// One block numbered 1 with the kOk status, the reply shape that the status test treats as a plain
// success.
ScriptedReply PointsReply(Form form, const std::vector<WirePoint>& points) {
  return Reply(platform::hresult::kOk, PointBlock(form, 1, points));
}

// A null vector fails the expectation, but an empty vector is returned so that the caller's size
// checks still run instead of dereferencing null.
std::vector<PointRef> ToVector(const Ref<IVector<PointRef>>& points) {
  EXPECT_TRUE(points);
  return points ? platform::ToStdVector<PointRef>(points) : std::vector<PointRef>{};
}

// A scripted service on which the track-point sensor is available and whose
// capability record names neither the second nor the third form, so queries
// go out as message 3006.
class TrackPointMonitorTest : public ::testing::Test {
 protected:
  // Tests override any of these replies with SetReply before calling Monitor when they need
  // another version or capability record.
  void SetUp() override {
    m_service = Vesk::Testing::UseScriptedService();
    m_service->SetReply(kVersionMessage, VersionReply(1030));
    m_service->SetReply(kSensorStatusMessage, Reply(platform::hresult::kOk));
    m_service->SetReply(kCapabilitiesMessage, CapabilitiesReply({{7, 5}}));
  }

  // The sent log is cleared after creation, so the status, version and capability traffic of
  // GetDefaultAsync never counts in ExpectOneRequest.
  Ref<ITrackPointMonitor> Monitor() {
    Ref<ITrackPointMonitor> monitor = Await(TrackPointMonitor::GetDefaultAsync());
    m_service->ClearSent();
    return monitor;
  }

  // The track-point messages sent so far, in order.
  std::vector<SentMessage> PointMessagesSent() const {
    std::vector<SentMessage> sent;
    for (SentMessage& message : m_service->Sent()) {
      if (message.messageId == kTrackPointsV1Message || message.messageId == kTrackPointsV2Message ||
          message.messageId == kTrackPointsV3Message) {
        sent.push_back(std::move(message));
      }
    }
    return sent;
  }

  // Expects exactly one track-point message, with its id and the range.
  void ExpectOneRequest(uint16_t messageId, int64_t start, int64_t end) const {
    std::vector<SentMessage> sent = PointMessagesSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].messageId, messageId);
    // The payload holds exactly two 64-bit integers, the start at byte 0 and the end at byte 8.
    ASSERT_EQ(sent[0].payload.size(), 16u);
    EXPECT_EQ(GetI64(sent[0].payload, 0), start);
    EXPECT_EQ(GetI64(sent[0].payload, 8), end);
  }

  std::shared_ptr<ScriptedService> m_service;
};

// --- Frame values -------------------------------------------------------------

TEST_F(TrackPointMonitorTest, RegistersAsClientTwoAndChecksSensorTypeThree) {
  // Created before GetDefaultAsync, so its trace line is caught too; the later tests create the
  // collector after Monitor() and see only the query traces.
  TracedTexts events;
  Ref<platform::IActivationFactory> factory = MakeTrackPointMonitorFactory();
  EXPECT_EQ(factory->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.__TrackPointMonitorActivationFactory"));
  auto statics = platform::As<ITrackPointMonitorStatics>(factory);

  Ref<ITrackPointMonitor> monitor = Await(statics->GetDefaultAsync());
  EXPECT_EQ(monitor->GetRuntimeClassName(), platform::String(kTrackPointMonitorClass));
  std::vector<SentMessage> sent = m_service->Sent();
  auto check = std::find_if(sent.begin(), sent.end(),
                            [](const SentMessage& message) { return message.messageId == kSensorStatusMessage; });
  ASSERT_NE(check, sent.end());
  // The status check carries sensor type 3 as a four-byte little-endian value.
  EXPECT_EQ(check->payload, (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(HidController::RegisteredIdsForTesting(), std::vector<HIDClientId>{HIDClientId::TrackPointMonitor});

  Ref<ISensor> sensor = platform::As<ISensor>(monitor);
  EXPECT_EQ(sensor->Type(), SensorType::TrackPointMonitor);
  EXPECT_TRUE(Await(statics->IsSupportedAsync()));
  // Deactivating removes the HID client registration and activating restores it, which the checks
  // on each side confirm.
  Await(sensor->DeactivateAsync());
  EXPECT_TRUE(HidController::RegisteredIdsForTesting().empty());
  Await(sensor->ActivateAsync());
  EXPECT_EQ(HidController::RegisteredIdsForTesting(), std::vector<HIDClientId>{HIDClientId::TrackPointMonitor});

  // The traces come in call order, one for each public call.
  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"TrackPointMonitor::GetDefaultAsync()",
                               u"TrackPointMonitor::IsSupportedAsync()",
                               u"TrackPointMonitor::DeactivateAsync()",
                               u"TrackPointMonitor::ActivateAsync()",
                           }));
}

// --- Choice of the message -------------------------------------------------------

struct ChoiceCase {
  const char* name;
  // 1010 marks the older service, whose capability record is not used for the choice even when it
  // lists keys 5 and 10.
  uint32_t version;
  // nullopt: message 5 fails, so there is no capability record.
  std::optional<Capabilities> capabilities;
  uint16_t message;
};

// gtest uses this to print a parameter in failure messages, so a failing case shows its name
// instead of raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// The capability record is cached for the life of the process, so every
// case runs in a test (a process) of its own.
class TrackPointsChoiceTest : public TrackPointMonitorTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(TrackPointsChoiceTest, SendsTheMessageOfTheRecordAndReadsItsForm) {
  const ChoiceCase& c = GetParam();
  m_service->SetReply(kVersionMessage, VersionReply(c.version));
  if (c.capabilities) {
    m_service->SetReply(kCapabilitiesMessage, CapabilitiesReply(*c.capabilities));
  } else {
    m_service->SetReply(kCapabilitiesMessage, Reply(platform::hresult::kFail));
  }
  // Every field is set; the chosen form decides which of them travel, so the fields that form
  // lacks must come back as 0, 0.0 or None.
  const WirePoint point{.coordinate3 = 1.0,
                        .coordinate1 = 2.0,
                        .coordinate2 = 3.0,
                        .timestamp = 7 * kHour,
                        .durationSeconds = 1,
                        .value = 4.5,
                        .number = 7,
                        .secondValue = 6.5,
                        .activityFlags = 0x10};
  // All three messages have replies, so the outcome depends only on which id the monitor sends,
  // which ExpectOneRequest checks.
  m_service->SetReply(kTrackPointsV1Message, PointsReply(Form::V1, {point}));
  m_service->SetReply(kTrackPointsV2Message, PointsReply(Form::V2, {point}));
  m_service->SetReply(kTrackPointsV3Message, PointsReply(Form::V3, {point}));
  Ref<ITrackPointMonitor> monitor = Monitor();
  // Created after Monitor(), so only the query's own trace line is collected.
  TracedTexts events;

  // Start 6h with a span of 1h gives the range 6h to 7h that ExpectOneRequest checks next.
  std::vector<PointRef> points = ToVector(Await(monitor->GetTrackPointsAsync(DateTime{6 * kHour}, TimeSpan{kHour})));

  ExpectOneRequest(c.message, 6 * kHour, 7 * kHour);
  EXPECT_EQ(events.Info(), std::vector<std::u16string>{u"TrackPointMonitor::GetTrackPointsAsync()"});
  ASSERT_EQ(points.size(), 1u);
  const PointRef& p = points[0];
  // The coordinates stand in the order 3, 1, 2.
  EXPECT_EQ(p->Position(), (Coordinates{2.0, 3.0, 1.0}));
  EXPECT_EQ(p->Timestamp().UniversalTime, 7 * kHour);
  EXPECT_EQ(p->Duration().Duration, kSecond);
  EXPECT_EQ(p->Value(), 4.5);
  // The first form has no number field, so its point reports 0.
  EXPECT_EQ(p->Number(), c.message == kTrackPointsV1Message ? 0u : 7u);
  const bool third = c.message == kTrackPointsV3Message;
  EXPECT_EQ(p->Mode(), third ? Activity::Activity4 : Activity::None);
  EXPECT_EQ(p->SecondValue(), third ? 6.5 : 0.0);
}

// A key with value 0 counts as absent ("Neither"), and when both 5 and 10 are listed the third
// form wins; the lambda turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, TrackPointsChoiceTest,
    ::testing::Values(ChoiceCase{"NoRecord", 1030, std::nullopt, kTrackPointsV1Message},
                      ChoiceCase{"OlderServiceWithoutList", 1010, Capabilities{{5, 1}, {10, 1}}, kTrackPointsV1Message},
                      ChoiceCase{"Neither", 1030, Capabilities{{5, 0}, {10, 0}}, kTrackPointsV1Message},
                      ChoiceCase{"SecondOnly", 1030, Capabilities{{5, 1}}, kTrackPointsV2Message},
                      ChoiceCase{"ThirdOnly", 1030, Capabilities{{10, 1}}, kTrackPointsV3Message},
                      ChoiceCase{"Both", 1030, Capabilities{{5, 1}, {10, 1}}, kTrackPointsV3Message}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

// --- Status and length handling ------------------------------------------------------

TEST_F(TrackPointMonitorTest, RepliesToTheListAndToThePointAtAnInstant) {
  const Bytes oneBlock = PointBlock(Form::V1, 1, {{.value = 1.0}});
  struct Case {
    const char* name;
    ScriptedReply reply;
    platform::HResult failure;  // 0: success with `count` points
    const char* message;
    size_t count;
    // When true, two error traces are expected, one for the list call and one for the point call.
    bool errorEvent;
  };
  // "Blocks numbered 7 and 2" yields 3 points, one record plus two, so records from all blocks are
  // joined; two blocks whose last is numbered 1 fail, while two whose last is numbered 2 succeed
  // whatever the first block's number.
  const Case cases[] = {
      // "Not found" fails on its own, whatever bytes came with it.
      {"not found", Reply(kNotFound, oneBlock), kNotFound, "", 0, false},
      {"not found, other facility", Reply(platform::MakeHResult(0x80040490), oneBlock), kNotFound, "", 0, false},
      {"not found, no failure bit", Reply(platform::MakeHResult(0x00000490)), kNotFound, "", 0, false},
      {"inactive client", Reply(kSensorDeactivated), kSensorDeactivated, "Sensor deactivated", 0, true},
      {"time-out", Reply(platform::hresult::kFail), platform::hresult::kFail, "", 0, true},
      {"success without bytes", Reply(platform::hresult::kOk), kInvalidData, "", 0, false},
      {"shorter than a block", Reply(platform::hresult::kOk, Bytes(3643, 0)), platform::hresult::kFail, "", 0, false},
      {"last block numbered 1 of 2", Reply(platform::hresult::kOk, Join({oneBlock, oneBlock})), kFailedToQueryData,
       "Failed to query data", 0, true},
      {"blocks numbered 7 and 2",
       Reply(platform::hresult::kOk, Join({PointBlock(Form::V1, 7, {{}}), PointBlock(Form::V1, 2, {{}, {}})})), 0, "",
       3, false},
      {"bytes after the last block", Reply(platform::hresult::kOk, Join({oneBlock, Bytes(100, 0xEE)})), 0, "", 1,
       false},
      {"no records", PointsReply(Form::V1, {}), 0, "", 0, false},
  };
  // One monitor serves every case; only the scripted reply to 3006 changes between cases.
  Ref<ITrackPointMonitor> monitor = Monitor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->SetReply(kTrackPointsV1Message, c.reply);
    TracedTexts events;
    // Both queries are started before either is awaited, and each one is answered with the same
    // scripted bytes.
    auto list = monitor->GetTrackPointsAsync(DateTime{kHour}, TimeSpan{kHour});
    auto point = monitor->GetPointAtAsync(DateTime{kHour});
    if (c.failure == 0) {
      EXPECT_EQ(ToVector(Await(list)).size(), c.count);
      // Once the list succeeds, the point at the instant is non-null exactly when the list has
      // points.
      EXPECT_EQ(static_cast<bool>(Await(point)), c.count > 0);
    } else {
      // On failure both calls must report the same code and message as the case expects.
      EXPECT_FAILS_WITH(list, c.failure, c.message);
      EXPECT_FAILS_WITH(point, c.failure, c.message);
    }
    EXPECT_EQ(events.Errors().size(), c.errorEvent ? 2u : 0u);
  }
}

// --- Time range and the point at an instant ------------------------------------------

TEST_F(TrackPointMonitorTest, SendsStartAndStartPlusSpanUnchecked) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t span;
    int64_t end;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The end is start plus span with no range check: kMax - 5 + 10 wraps to kMin + 4, and a
  // negative span gives an end before the start.
  const Case cases[] = {
      {"no span", 10 * kHour, 0, 10 * kHour},
      {"negative span", 10 * kHour, -kHour, 9 * kHour},
      {"sum wraps", kMax - 5, 10, kMin + 4},
  };
  m_service->SetReply(kTrackPointsV1Message, PointsReply(Form::V1, {}));
  Ref<ITrackPointMonitor> monitor = Monitor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared for each case so that ExpectOneRequest sees only this case's query.
    m_service->ClearSent();
    EXPECT_TRUE(ToVector(Await(monitor->GetTrackPointsAsync(DateTime{c.start}, TimeSpan{c.span}))).empty());
    ExpectOneRequest(kTrackPointsV1Message, c.start, c.end);
  }
}

TEST_F(TrackPointMonitorTest, PointAtSendsTheInstantTwiceAndGivesTheFirstPointOfTheReply) {
  const int64_t t = 100 * kHour;
  // The first point of the reply, though the second lies nearer to t.
  m_service->SetReply(kTrackPointsV1Message,
                      Reply(platform::hresult::kOk, Join({PointBlock(Form::V1, 1, {{.timestamp = t - 2 * kHour}}),
                                                          PointBlock(Form::V1, 2, {{.timestamp = t}})})));
  Ref<ITrackPointMonitor> monitor = Monitor();
  TracedTexts events;

  // The request goes out as the range t to t, checked below.
  PointRef point = Await(monitor->GetPointAtAsync(DateTime{t}));

  ASSERT_TRUE(point);
  EXPECT_EQ(point->Timestamp().UniversalTime, t - 2 * kHour);
  ExpectOneRequest(kTrackPointsV1Message, t, t);
  // The point-at call's trace comes first, followed by the list query's trace.
  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"TrackPointMonitor::GetPointAtAsync()",
                               u"TrackPointMonitor::GetTrackPointsAsync()",
                           }));
}

// --- The simulated device -------------------------------------------------------------

void AnswersEveryQuery(bool olderService) {
  // The fixed seed and the zero live-activity interval go to the simulated device before the
  // monitor is created.
  Vesk::Testing::SimulatedDeviceOptions options;
  options.seed = 5;
  options.olderService = olderService;
  options.liveActivityInterval = std::chrono::milliseconds(0);
  Vesk::Testing::UseSimulatedDevice(options);
  const int64_t now = 133'485'408'000'000'000;  // 2024-01-01 00:00:00 UTC
  // The clock is pinned so that "now" and the 240-hour window before it stay the same on every
  // run.
  platform::testing::PinSystemTime(now);

  Ref<ITrackPointMonitor> monitor = Await(TrackPointMonitor::GetDefaultAsync());
  EXPECT_TRUE(Await(TrackPointMonitor::IsSupportedAsync()));

  // The range runs from 240 hours before now up to now.
  std::vector<PointRef> points =
      ToVector(Await(monitor->GetTrackPointsAsync(DateTime{now - 240 * kHour}, TimeSpan{240 * kHour})));
  ASSERT_FALSE(points.empty());
  // Timestamps must be non-decreasing across the whole list, ties allowed.
  for (size_t i = 1; i < points.size(); ++i) {
    EXPECT_LE(points[i - 1]->Timestamp().UniversalTime, points[i]->Timestamp().UniversalTime);
  }
  if (olderService) {
    // Only the first form: no number, no activity, no second value.
    for (const PointRef& point : points) {
      EXPECT_EQ(point->Number(), 0u);
      EXPECT_EQ(point->Mode(), Activity::None);
      EXPECT_EQ(point->SecondValue(), 0.0);
    }
  }

  const PointRef& last = points.back();
  // A query at the last point's timestamp must return a point that is not later than that point.
  PointRef at = Await(monitor->GetPointAtAsync(last->Timestamp()));
  ASSERT_TRUE(at);
  EXPECT_LE(at->Timestamp().UniversalTime, last->Timestamp().UniversalTime);
  platform::testing::UnpinSystemTime();
}

// The same checks run twice, once with olderService set to false and once set to true, to cover
// both paths.
TEST(TrackPointMonitorOnSimulatedDevice, AnswersEveryQuery) { AnswersEveryQuery(false); }
TEST(TrackPointMonitorOnSimulatedDevice, AnswersEveryQueryAsAnOlderService) { AnswersEveryQuery(true); }

}  // namespace
}  // namespace Orvel::Kinet
