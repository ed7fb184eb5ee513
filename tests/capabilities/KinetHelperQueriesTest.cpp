// The service queries of KinetHelper and its asynchronous public statics,
// driven through the scripted service. The capability and support caches
// are process-wide, and every test runs in its own process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <iterator>
#include <latch>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/ApiVersionInfo.h"
#include "capabilities/KinetHelper.h"
#include "capabilities/MotionDataSettings.h"
#include "orvel/kinet/Capabilities.h"
#include "platform/Async.h"
#include "service/VeskServiceClientHelper.h"
#include "veskclient/testing/ScriptedService.h"

namespace {

using Orvel::Kinet::ApiSupportedCapabilities;
using Orvel::Kinet::ApiVersionInfo;
using Orvel::Kinet::IKinetHelperStatics;
using Orvel::Kinet::KinetHelper;
using Orvel::Kinet::SensorType;
using platform::HResult;
using platform::HResultError;
using platform::MakeHResult;
using platform::Ref;
using Vesk::Testing::ScriptedReply;
using Vesk::Testing::ScriptedService;
using Vesk::Testing::SentMessage;

// Message ids as the scripted service records them; SetUp scripts a default reply for each of
// them.
constexpr uint16_t kVersionMessage = 3;
constexpr uint16_t kStatusMessage = 4;
constexpr uint16_t kCapabilitiesMessage = 5;
constexpr uint16_t kSettingsMessage = 6;

// Expected results, compared by exact value with what the helper returns or throws.
constexpr HResult kNotSupported = MakeHResult(0x80070032);
constexpr HResult kIncompatibleVersion = MakeHResult(0x800702AF);
constexpr HResult kInvalidData = MakeHResult(0x8007000D);
constexpr HResult kNotAvailable = MakeHResult(0x8007013C);
constexpr HResult kLocationDisabled = MakeHResult(0x8007048F);
constexpr HResult kMotionDataDisabled = MakeHResult(0x80073DE1);
constexpr HResult kClientInactive = MakeHResult(0x8007048C);
constexpr HResult kNoReply = MakeHResult(0x80004005);
constexpr HResult kMoreData = MakeHResult(0x800700EA);

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

// Writes value little-endian: 0x01020304 becomes bytes 04 03 02 01. The vector must already hold
// offset + 4 bytes.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Message 3: version (uint32 at 0), text from 4, NUL.
std::vector<uint8_t> VersionPayload(uint32_t version, std::string_view text = "4.1") {
  // Zero-filled, so the final byte is the NUL. "4.1" gives 4 + 3 + 1 = 8 bytes. The text is copied
  // byte by byte, so "caf\xE9" yields a single 0xE9 byte.
  std::vector<uint8_t> payload(4 + text.size() + 1, 0);
  PutU32(payload, 0, version);
  for (size_t i = 0; i < text.size(); ++i) payload[4 + i] = static_cast<uint8_t>(text[i]);
  return payload;
}

// Messages 5 and 6: entries of 8 bytes from 0, uint16 count at 1280.
std::vector<uint8_t> ListPayload(const Entries& entries, std::optional<uint16_t> count = std::nullopt) {
  // Always 1282 bytes: 1280 bytes of entry space, which holds 160 entries of 8 bytes, then the
  // count. The count defaults to the number of entries, and a test can override it to claim fewer
  // or more.
  std::vector<uint8_t> payload(1282, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    PutU32(payload, 8 * i, entries[i].first);
    PutU32(payload, 8 * i + 4, entries[i].second);
  }
  // Stored low byte first: a count of 0x1234 puts 0x34 at 1280 and 0x12 at 1281.
  uint16_t n = count.value_or(static_cast<uint16_t>(entries.size()));
  payload[1280] = static_cast<uint8_t>(n);
  payload[1281] = static_cast<uint8_t>(n >> 8);
  return payload;
}

ScriptedReply Reply(HResult status, std::vector<uint8_t> payload = {}) {
  ScriptedReply reply;
  reply.status = status;
  reply.payload = std::move(payload);
  return reply;
}

class KinetHelperQueries : public ::testing::Test {
 protected:
  // Default script: version 1030, status 0, capability ids 8, 9 and 10 set with id 7 at 15, and
  // settings 0, 1 and 2 at 1. Each test overrides only what it varies.
  void SetUp() override {
    m_service = Vesk::Testing::UseScriptedService();
    m_service->SetReply(kVersionMessage, Reply(0, VersionPayload(1030)));
    m_service->SetReply(kStatusMessage, Reply(0));
    m_service->SetReply(kCapabilitiesMessage, Reply(0, ListPayload({{8, 1}, {9, 1}, {10, 1}, {7, 15}})));
    m_service->SetReply(kSettingsMessage, Reply(0, ListPayload({{0, 1}, {1, 1}, {2, 1}})));
  }

  // Message ids in the order they were sent, so a test can assert both which messages went out and
  // their sequence.
  std::vector<uint16_t> SentIds() const {
    std::vector<uint16_t> ids;
    for (const SentMessage& message : m_service->Sent()) ids.push_back(message.messageId);
    return ids;
  }

  size_t SentCount(uint16_t messageId) const {
    size_t n = 0;
    for (const SentMessage& message : m_service->Sent()) n += message.messageId == messageId;
    return n;
  }

  // The statics interface is reached through As on the factory that MakeKinetHelperFactory
  // returns.
  static Ref<IKinetHelperStatics> Statics() {
    return platform::As<IKinetHelperStatics>(Orvel::Kinet::MakeKinetHelperFactory());
  }

  std::shared_ptr<ScriptedService> m_service;
};

// ---- Version query ---------------------------------------------------------

TEST_F(KinetHelperQueries, VersionQueryFillsTargetAndGivesTheConnectionBack) {
  // \xE9 is a single byte, and the expectation below reads it as U+00E9, so the version text must
  // be decoded one byte per character.
  m_service->SetReply(kVersionMessage, Reply(0, VersionPayload(1025, "caf\xE9")));
  ApiVersionInfo info;
  EXPECT_EQ(KinetHelper::QueryApiVersion(&info), 0);
  EXPECT_EQ(info.m_version, 1025u);
  EXPECT_EQ(info.m_versionText, platform::String(u"caf\u00E9"));

  // Exactly one message with an empty payload. Afterwards the service is inactive and was
  // deactivated once, so the query gives its connection back.
  auto sent = m_service->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].messageId, kVersionMessage);
  EXPECT_TRUE(sent[0].payload.empty());
  EXPECT_FALSE(m_service->IsActive());
  EXPECT_EQ(m_service->DeactivationCount(), 1);
}

TEST_F(KinetHelperQueries, VersionQueryFailures) {
  // A null target is refused before any message is sent.
  EXPECT_EQ(KinetHelper::QueryApiVersion(nullptr), platform::hresult::kInvalidArgument);
  EXPECT_EQ(m_service->SentCount(), 0u);

  struct Case {
    ScriptedReply reply;
    HResult result;
  };
  // The service's own status passes through unchanged whether it is negative or positive, and a
  // payload shorter than the 4-byte version gives kInvalidData. In every case the target keeps its
  // default fields.
  const Case cases[] = {
      {Reply(kNotAvailable, VersionPayload(1030)), kNotAvailable},  // service's status: target unchanged
      {Reply(5, VersionPayload(1030)), 5},                          // a positive status likewise
      {Reply(0, {0x06, 0x04, 0x00}), kInvalidData},                 // too short for the version
      {Reply(0, {}), kInvalidData},
  };
  for (const Case& c : cases) {
    m_service->SetReply(kVersionMessage, c.reply);
    ApiVersionInfo info;
    EXPECT_EQ(KinetHelper::QueryApiVersion(&info), c.result);
    EXPECT_EQ(info.m_version, 0u);
    EXPECT_TRUE(info.m_versionText.Empty());
  }
  EXPECT_FALSE(m_service->IsActive());
}

// ---- Capabilities ------------------------------------------------------------

// Version limit of the capability list: below 1020 no message 5 is sent.
class CapabilityVersionLimit : public KinetHelperQueries, public ::testing::WithParamInterface<uint32_t> {};

// Versions 0, 1000 and 1019 send only message 3 and keep the defaults, with a 5-minute minimum.
// Versions 1020 and 2500 also send message 5 and read SetUp's list, where id 7 with value 15 sets
// the minimum to 15.
TEST_P(CapabilityVersionLimit, ListIsAskedFrom1020) {
  uint32_t version = GetParam();
  m_service->SetReply(kVersionMessage, Reply(0, VersionPayload(version)));
  auto capabilities = KinetHelper::GetApiSupportedCapabilities();
  ASSERT_TRUE(capabilities);
  EXPECT_EQ(capabilities->m_apiVersion, version);
  if (version < 1020) {
    EXPECT_EQ(SentIds(), (std::vector<uint16_t>{kVersionMessage}));
    EXPECT_FALSE(capabilities->CapabilitiesReported());
    EXPECT_FALSE(capabilities->m_capability8);
    EXPECT_EQ(capabilities->m_minimumStepRangeMinutes, 5u);
  } else {
    EXPECT_EQ(SentIds(), (std::vector<uint16_t>{kVersionMessage, kCapabilitiesMessage}));
    EXPECT_TRUE(capabilities->CapabilitiesReported());
    EXPECT_TRUE(capabilities->m_capability8);
    EXPECT_EQ(capabilities->m_minimumStepRangeMinutes, 15u);
  }
  // The version query's connection nests inside the fetch's: the outside
  // client is switched on once and off once, at the end.
  EXPECT_EQ(m_service->ActivationCount(), 1);
  EXPECT_EQ(m_service->DeactivationCount(), 1);
  EXPECT_FALSE(m_service->IsActive());

  // Cached for good: nothing more is sent.
  EXPECT_EQ(KinetHelper::GetApiSupportedCapabilities(), capabilities);
  EXPECT_EQ(m_service->SentCount(), version < 1020 ? 1u : 2u);
}

// 1019 and 1020 straddle the limit; 0 and 2500 check the far ends.
INSTANTIATE_TEST_SUITE_P(Versions, CapabilityVersionLimit, ::testing::Values(0u, 1000u, 1019u, 1020u, 2500u));

// count, when set, overrides the count written at offset 1280; the bool fields are the flags each
// case expects the list to set.
struct CapabilityCase {
  const char* name;
  Entries entries;
  std::optional<uint16_t> count;
  // Expected fields.
  bool capability1, capability3, v2, capability6, capability8, capability9, v3;
  uint32_t minimumStepRangeMinutes;
};

// Googletest calls this overload to show a case by its name in failure output.
void PrintTo(const CapabilityCase& c, std::ostream* os) { *os << c.name; }

class CapabilityIds : public KinetHelperQueries, public ::testing::WithParamInterface<CapabilityCase> {};

// Only message 5's reply varies; the version stays at 1030 from SetUp. In the table, any nonzero
// value sets a flag (256 included), id 7's value becomes the minimum as it stands (0 and
// 0xFFFFFFFF included), and the last entry for an id wins. Unknown ids change nothing, entries
// past the count are ignored, and a count of 0xFFFF still yields id 6's flag.
TEST_P(CapabilityIds, SetTheirFields) {
  const CapabilityCase& c = GetParam();
  m_service->SetReply(kCapabilitiesMessage, Reply(0, ListPayload(c.entries, c.count)));
  auto capabilities = KinetHelper::GetApiSupportedCapabilities();
  ASSERT_TRUE(capabilities);
  EXPECT_TRUE(capabilities->CapabilitiesReported());
  EXPECT_EQ(capabilities->m_apiVersion, 1030u);
  EXPECT_EQ(capabilities->m_capability1, c.capability1);
  EXPECT_EQ(capabilities->Capability3Supported(), c.capability3);
  EXPECT_EQ(capabilities->m_supportsV2Queries, c.v2);
  EXPECT_EQ(capabilities->m_capability6, c.capability6);
  EXPECT_EQ(capabilities->m_capability8, c.capability8);
  EXPECT_EQ(capabilities->m_capability9, c.capability9);
  EXPECT_EQ(capabilities->m_supportsV3Queries, c.v3);
  EXPECT_EQ(capabilities->m_minimumStepRangeMinutes, c.minimumStepRangeMinutes);
}

// Fields: capability1, capability3, v2, capability6, capability8, capability9, v3, minimum minutes.
INSTANTIATE_TEST_SUITE_P(
    Table, CapabilityIds,
    ::testing::Values(
        CapabilityCase{"Empty", {}, {}, false, false, false, false, false, false, false, 5},
        CapabilityCase{"Id1", {{1, 1}}, {}, true, false, false, false, false, false, false, 5},
        CapabilityCase{"Id3", {{3, 1}}, {}, false, true, false, false, false, false, false, 5},
        CapabilityCase{"Id5", {{5, 1}}, {}, false, false, true, false, false, false, false, 5},
        CapabilityCase{"Id6", {{6, 1}}, {}, false, false, false, true, false, false, false, 5},
        CapabilityCase{"Id8", {{8, 1}}, {}, false, false, false, false, true, false, false, 5},
        CapabilityCase{"Id9", {{9, 1}}, {}, false, false, false, false, false, true, false, 5},
        CapabilityCase{"Id10Value256", {{10, 256}}, {}, false, false, false, false, false, false, true, 5},
        CapabilityCase{"Id7Zero", {{7, 0}}, {}, false, false, false, false, false, false, false, 0},
        CapabilityCase{"Id7Max", {{7, 0xFFFFFFFF}}, {}, false, false, false, false, false, false, false, 0xFFFFFFFF},
        CapabilityCase{"LaterEntryWins",
                       {{7, 10}, {7, 3}, {5, 1}, {5, 0}},
                       {},
                       false,
                       false,
                       false,
                       false,
                       false,
                       false,
                       false,
                       3},
        CapabilityCase{"IdsWithoutField",
                       {{0, 1}, {2, 1}, {4, 1}, {11, 1}, {0xFFFFFFFF, 1}},
                       {},
                       false,
                       false,
                       false,
                       false,
                       false,
                       false,
                       false,
                       5},
        CapabilityCase{
            "EntriesPastCountIgnored", {{1, 1}, {8, 1}}, 1, true, false, false, false, false, false, false, 5},
        CapabilityCase{"CountAbove160", {{6, 1}}, 0xFFFF, false, false, false, true, false, false, false, 5}),
    [](const ::testing::TestParamInfo<CapabilityCase>& param) { return std::string(param.param.name); });

TEST_F(KinetHelperQueries, CapabilityFailuresCacheNothing) {
  // 1281 bytes ends one byte short of the count's high byte, so the reply carries status 0 but is
  // too short.
  std::vector<uint8_t> shortList = ListPayload({{8, 1}});
  shortList.resize(1281);  // status 0, but too short to hold its count
  struct Case {
    ScriptedReply version;
    ScriptedReply capabilities;
  };
  // Two failures stop at message 3 and two at message 5; each must return null and cache nothing.
  const Case failures[] = {
      {Reply(kNotAvailable), Reply(0, ListPayload({{8, 1}}))},    // version query fails
      {Reply(0, {0x06, 0x04}), Reply(0, ListPayload({{8, 1}}))},  // version reply too short
      {Reply(0, VersionPayload(1030)), Reply(kNoReply)},          // message 5 fails
      {Reply(0, VersionPayload(1030)), Reply(0, shortList)},      // list too short
  };
  for (const Case& c : failures) {
    m_service->ClearSent();
    m_service->SetReply(kVersionMessage, c.version);
    m_service->SetReply(kCapabilitiesMessage, c.capabilities);
    EXPECT_FALSE(KinetHelper::GetApiSupportedCapabilities());
    EXPECT_GT(m_service->SentCount(), 0u) << "each attempt asks the service again";
    EXPECT_FALSE(m_service->IsActive());
  }

  m_service->SetReply(kVersionMessage, Reply(0, VersionPayload(1030)));
  m_service->SetReply(kCapabilitiesMessage, Reply(0, ListPayload({{8, 1}})));
  // After four failed attempts, a good script still fills the cache, which shows that none of the
  // failures left an entry behind.
  auto capabilities = KinetHelper::GetApiSupportedCapabilities();
  ASSERT_TRUE(capabilities);
  EXPECT_TRUE(capabilities->m_capability8);
}

// Unlike the negative status in the previous test, a positive status from message 3 caches a
// defaults object with version 0. No message 5 is sent.
TEST_F(KinetHelperQueries, PositiveVersionStatusCachesDefaultsWithVersionZero) {
  m_service->SetReply(kVersionMessage, Reply(5, VersionPayload(1030)));
  auto capabilities = KinetHelper::GetApiSupportedCapabilities();
  ASSERT_TRUE(capabilities);
  EXPECT_EQ(capabilities->m_apiVersion, 0u);
  EXPECT_FALSE(capabilities->CapabilitiesReported());
  EXPECT_EQ(SentIds(), (std::vector<uint16_t>{kVersionMessage}));
}

// Chunks of 1000, 0 and 282 bytes add up to the 1282-byte payload. Ids 9 and 10 lie in the first
// chunk, but the count at 1280 arrives only in the last, so both flags need all three chunks
// joined, the empty one included.
TEST_F(KinetHelperQueries, ChunkedCapabilityReplyIsReadWhole) {
  ScriptedReply reply = Reply(0, ListPayload({{9, 1}, {10, 1}}));
  reply.chunkSizes = {1000, 0, 282};
  m_service->SetReply(kCapabilitiesMessage, reply);
  auto capabilities = KinetHelper::GetApiSupportedCapabilities();
  ASSERT_TRUE(capabilities);
  EXPECT_TRUE(capabilities->m_capability9);
  EXPECT_TRUE(capabilities->m_supportsV3Queries);
}

// Concurrent first calls: the fills are serialised, so the callers share one
// fetch (the first fetch holds its message 5 until every caller is on its
// way) and every caller receives the one complete object the cache keeps.
TEST_F(KinetHelperQueries, ConcurrentFirstCallsShareOneCompleteObject) {
  // start releases all eight threads together. Each counts calling down before it calls, and the
  // send hook for message 5 blocks until all eight have done so. The first fetch is therefore
  // still in progress while the other callers are already on their way.
  constexpr int kCallers = 8;
  std::latch calling(kCallers);
  m_service->SetOnSend([&](const SentMessage& message) {
    if (message.messageId == kCapabilitiesMessage) calling.wait();
  });

  std::latch start(kCallers);
  std::vector<Ref<ApiSupportedCapabilities>> results(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      calling.count_down();
      results[i] = KinetHelper::GetApiSupportedCapabilities();
    });
  }
  for (auto& caller : callers) caller.join();

  ASSERT_TRUE(results[0]);
  for (const auto& result : results) {
    ASSERT_EQ(result, results[0]);
    EXPECT_TRUE(result->CapabilitiesReported());
    EXPECT_EQ(result->m_apiVersion, 1030u);
    EXPECT_TRUE(result->m_capability8 && result->m_capability9 && result->m_supportsV3Queries);
    EXPECT_EQ(result->m_minimumStepRangeMinutes, 15u);
  }
  // Eight callers, yet only one message 3 and one message 5 in total.
  EXPECT_EQ(SentIds(), (std::vector<uint16_t>{kVersionMessage, kCapabilitiesMessage}));
}

// ---- Sensor check --------------------------------------------------------------

TEST_F(KinetHelperQueries, SensorCheckSendsTheTypeAndPassesTheStatusOn) {
  struct Case {
    HResult status;
    HResult raised;  // 0: returns
    const char16_t* message;
  };
  // A status whose low half is 0 counts as success. Each named failure is raised with its own
  // message. kNoReply is raised without a message, and so is 0x80070490, which surfaces as
  // kNoReply.
  const Case cases[] = {
      {0, 0, u""},
      {MakeHResult(0x80010000), 0, u""},  // low half 0 is success
      {kNotAvailable, kNotAvailable, u"Sensor not available on this device"},
      {kLocationDisabled, kLocationDisabled, u"Location is disabled"},
      {kMotionDataDisabled, kMotionDataDisabled, u"Motion data collection is disabled"},
      {kClientInactive, kClientInactive, u"Sensor deactivated"},
      {kNoReply, kNoReply, u""},
      {MakeHResult(0x80070490), kNoReply, u""},
  };
  for (const Case& c : cases) {
    m_service->ClearSent();
    int activations = m_service->ActivationCount();
    int deactivations = m_service->DeactivationCount();
    m_service->SetReply(kStatusMessage, Reply(c.status));
    try {
      // The sensor type goes out as a 4-byte little-endian value; in these tests TrackPointMonitor
      // is 3, StepCounter 1 and PlaceMonitor 2.
      KinetHelper::CheckSensorAvailability(SensorType::TrackPointMonitor);
      EXPECT_EQ(c.raised, 0) << std::hex << c.status;
    } catch (const HResultError& error) {
      EXPECT_EQ(error.Code(), c.raised) << std::hex << c.status;
      EXPECT_EQ(error.Message(), platform::String(c.message));
    }
    auto sent = m_service->Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].messageId, kVersionMessage);
    EXPECT_EQ(sent[1].messageId, kStatusMessage);
    EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{3, 0, 0, 0}));
    // The version query's connection nests inside the check's: switched on
    // once and off once, at the end (and s_lock released: the next case runs).
    EXPECT_EQ(m_service->ActivationCount(), activations + 1);
    EXPECT_EQ(m_service->DeactivationCount(), deactivations + 1);
    EXPECT_FALSE(m_service->IsActive());
  }
}

TEST_F(KinetHelperQueries, SensorCheckVersionLimit) {
  // For StepCounter, version 1999 still sends message 4. Version 2000 throws kIncompatibleVersion
  // with no message after sending only message 3.
  m_service->SetReply(kVersionMessage, Reply(0, VersionPayload(1999)));
  KinetHelper::CheckSensorAvailability(SensorType::StepCounter);
  EXPECT_EQ(SentIds(), (std::vector<uint16_t>{kVersionMessage, kStatusMessage}));

  m_service->ClearSent();
  m_service->SetReply(kVersionMessage, Reply(0, VersionPayload(2000)));
  try {
    KinetHelper::CheckSensorAvailability(SensorType::StepCounter);
    FAIL();
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), kIncompatibleVersion);
    EXPECT_TRUE(error.Message().Empty());
  }
  EXPECT_EQ(SentIds(), (std::vector<uint16_t>{kVersionMessage}));
  EXPECT_FALSE(m_service->IsActive());

  // The support query applies no limit.
  m_service->ClearSent();
  EXPECT_TRUE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  EXPECT_EQ(SentIds(), (std::vector<uint16_t>{kVersionMessage, kStatusMessage}));
}

TEST_F(KinetHelperQueries, SensorCheckFailsWithTheVersionResult) {
  // Whether negative or positive, the status of message 3 is raised as the check's error with no
  // message, and no message 4 follows.
  for (HResult status : {kNotAvailable, HResult{5}}) {
    m_service->SetReply(kVersionMessage, Reply(status, VersionPayload(1030)));
    try {
      KinetHelper::CheckSensorAvailability(SensorType::ActivityMonitor);
      FAIL();
    } catch (const HResultError& error) {
      EXPECT_EQ(error.Code(), status);
      EXPECT_TRUE(error.Message().Empty());
    }
    EXPECT_EQ(SentCount(kStatusMessage), 0u);
    EXPECT_FALSE(m_service->IsActive());
  }
}

TEST_F(KinetHelperQueries, SensorCheckRaisesARequestFailureThroughStandardErrors) {
  // The send of message 4 fails: its HRESULT becomes the status.
  m_service->SetOnSend([&](const SentMessage& message) {
    // The failure is armed while message 3 is being sent, so it lands on the send of message 4.
    // The error then carries that HRESULT and its standard message.
    if (message.messageId == kVersionMessage) {
      m_service->InjectFailure(Vesk::Testing::ScriptedCall::Send, MakeHResult(0x80070057),
                               Vesk::Testing::FailureStyle::Throw, 1);
    }
  });
  try {
    KinetHelper::CheckSensorAvailability(SensorType::PlaceMonitor);
    FAIL();
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), MakeHResult(0x80070057));
    EXPECT_EQ(error.Message(), platform::String(u"Invalid input parameter(s)"));
  }
  EXPECT_FALSE(m_service->IsActive());
}

// ---- Support query -----------------------------------------------------------------

struct SupportCase {
  // status is the first reply to message 4, supported is the expected first answer, and cached
  // says whether a second query is answered without sending.
  uint32_t status;
  bool supported;
  bool cached;
};

// Names each case by its status in hex in test output.
void PrintTo(const SupportCase& c, std::ostream* os) { *os << "status 0x" << std::hex << c.status; }

class SupportCache : public KinetHelperQueries, public ::testing::WithParamInterface<SupportCase> {};

// The first answer for a type is cached whatever status message 4 returned,
// except a time-out or an inactive client: those answer false and the next
// query asks again (here the service then answers 0).
TEST_P(SupportCache, FirstStatusDecides) {
  const SupportCase& c = GetParam();
  // The queued reply answers only the first message 4; later ones fall back to the SetReply of 0,
  // so an uncached type answers true the second time.
  m_service->QueueReply(kStatusMessage, Reply(static_cast<HResult>(c.status)));
  m_service->SetReply(kStatusMessage, Reply(0));

  EXPECT_EQ(KinetHelper::QuerySensorSupported(SensorType::PlaceMonitor), c.supported);
  auto sent = m_service->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].messageId, kStatusMessage);
  EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_FALSE(m_service->IsActive());

  bool second = KinetHelper::QuerySensorSupported(SensorType::PlaceMonitor);
  if (c.cached) {
    EXPECT_EQ(second, c.supported);
    // Two messages means only the first query's message 3 and message 4; four means both were sent
    // again.
    EXPECT_EQ(m_service->SentCount(), 2u);
  } else {
    EXPECT_TRUE(second);
    EXPECT_EQ(m_service->SentCount(), 4u);
  }
}

// Status 0, kLocationDisabled and kMotionDataDisabled are cached as supported. kNotAvailable,
// 0x80070057 and the positive 0x0007048F are cached as unsupported. kNoReply and kClientInactive
// are not cached.
INSTANTIATE_TEST_SUITE_P(Statuses, SupportCache,
                         ::testing::Values(SupportCase{0, true, true}, SupportCase{0x8007048F, true, true},
                                           SupportCase{0x80073DE1, true, true}, SupportCase{0x8007013C, false, true},
                                           SupportCase{0x80070057, false, true}, SupportCase{0x0007048F, false, true},
                                           SupportCase{0x80004005, false, false},
                                           SupportCase{0x8007048C, false, false}));

TEST_F(KinetHelperQueries, SupportAnswersArePerType) {
  // The queued kNotAvailable answers only ActivityMonitor's query. StepCounter then gets SetUp's
  // reply 0. The repeat query and the async one are answered from the cache, so only two messages
  // 4 go out.
  m_service->QueueReply(kStatusMessage, Reply(kNotAvailable));
  EXPECT_FALSE(KinetHelper::QuerySensorSupported(SensorType::ActivityMonitor));
  EXPECT_TRUE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  EXPECT_FALSE(KinetHelper::QuerySensorSupported(SensorType::ActivityMonitor));
  EXPECT_TRUE(platform::Await(KinetHelper::IsSupportedAsync(SensorType::StepCounter)));
  EXPECT_EQ(SentCount(kStatusMessage), 2u);
}

// A real time-out of message 4: the reply never comes; the link's wait is
// cut short from the send hook (the registry sets 5000 ms on every call).
TEST_F(KinetHelperQueries, SupportQueryTimeOutIsNotCached) {
  m_service->QueueReply(kStatusMessage, Vesk::Testing::NoReply());
  std::atomic<bool> first{true};
  m_service->SetOnSend([&](const SentMessage& message) {
    // exchange makes the shortened wait apply to the first message 4 only; the second one gets
    // SetUp's reply and returns true.
    if (message.messageId == kStatusMessage && first.exchange(false)) GetServiceHelperRef()->m_timeoutMs = 20;
  });
  EXPECT_FALSE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  EXPECT_TRUE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  EXPECT_EQ(SentCount(kStatusMessage), 2u);
}

// A chunked reply of message 4 cut by the time-out: its "more data" chunk
// came and its last chunk never does, so the link reports 0x800700EA. That
// is no answer of the service either: false, and the next query asks again.
TEST_F(KinetHelperQueries, SupportQueryCutChunkedReplyIsNotCached) {
  m_service->QueueReply(kStatusMessage, Vesk::Testing::NoReply());
  std::atomic<bool> first{true};
  m_service->SetOnSend([&](const SentMessage& message) {
    if (message.messageId != kStatusMessage || !first.exchange(false)) return;
    // Answers the waiting request, by its id, with a 2-byte more-data chunk and never sends the
    // final chunk.
    m_service->Deliver(kStatusMessage, message.requestId, kMoreData, {0x01, 0x02});
    m_service->Drain();  // filed before the link starts to wait
    GetServiceHelperRef()->m_timeoutMs = 20;
  });
  EXPECT_FALSE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  EXPECT_TRUE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  EXPECT_EQ(SentCount(kStatusMessage), 2u);
}

// A real inactive client: the outside client is switched off between the
// version query and message 4, so the link sends nothing and reports
// 0x8007048C.
TEST_F(KinetHelperQueries, SupportQueryWithInactiveClientIsNotCached) {
  std::atomic<bool> switchOff{true};
  m_service->SetOnSend([&](const SentMessage& message) {
    // Switches the outside client off while message 3 is being sent, on the first query only.
    // Message 4 is then never sent, and the second query sends it once and answers true.
    if (message.messageId == kVersionMessage && switchOff.exchange(false)) {
      platform::Await(GetServiceHelperRef()->DeactivateAsync());
    }
  });
  EXPECT_FALSE(KinetHelper::QuerySensorSupported(SensorType::TrackPointMonitor));
  EXPECT_EQ(SentCount(kStatusMessage), 0u);
  EXPECT_TRUE(KinetHelper::QuerySensorSupported(SensorType::TrackPointMonitor));
  EXPECT_EQ(SentCount(kStatusMessage), 1u);
}

TEST_F(KinetHelperQueries, SupportQueryFailuresBeforeAStatusAreNotCached) {
  // A negative and then a positive status for message 3 both answer false without reaching message
  // 4. The third query gets SetUp's version and answers true, which shows neither failure was
  // cached.
  m_service->QueueReply(kVersionMessage, Reply(kNotAvailable));
  EXPECT_FALSE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  m_service->QueueReply(kVersionMessage, Reply(5, VersionPayload(1030)));
  EXPECT_FALSE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
  EXPECT_EQ(SentCount(kStatusMessage), 0u);
  EXPECT_TRUE(KinetHelper::QuerySensorSupported(SensorType::StepCounter));
}

// ---- s_lock ----------------------------------------------------------------------

// The operations that s_lock serialises.
enum class Locked { Check, Support };

// Runs one of them; true when it succeeded (the check returned, the query
// answered true).
bool RunLocked(Locked operation, SensorType type) {
  if (operation == Locked::Support) return KinetHelper::QuerySensorSupported(type);
  try {
    KinetHelper::CheckSensorAvailability(type);
    return true;
  } catch (const HResultError&) {
    return false;
  }
}

struct LockCase {
  const char* name;
  // The holder's message 4 is held back by a queued NoReply, and its wait is stretched to
  // kHeldReplyTimeoutMs.
  Locked holder;      // sends message 4 first; its reply is held back
  Locked waiter;      // of another sensor type, started while that reply is held
  bool waiterCached;  // the support cache holds the waiter's answer already
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockSerialises : public KinetHelperQueries, public ::testing::WithParamInterface<LockCase> {};

// While a sensor check or support query waits for its message-4 reply,
// another one, of any sensor type and also one that the cache would answer,
// neither sends nor finishes; once the reply comes, it follows.
//
// The waiter runs unhindered without s_lock: it sends its message 3 (or
// finishes from the cache) well within the quiet period. With s_lock it can
// do neither before the held reply is delivered, so the bounded wait for its
// message always runs out and the test cannot flake however slow the machine.
TEST_P(LockSerialises, OneOperationAtATime) {
  const LockCase& c = GetParam();
  constexpr SensorType kHolderType = SensorType::StepCounter;
  constexpr SensorType kWaiterType = SensorType::PlaceMonitor;
  constexpr auto kQuietPeriod = std::chrono::milliseconds(500);
  // The held reply's wait outlasts anything the test can take.
  constexpr int32_t kHeldReplyTimeoutMs = 60000;

  // Caching the waiter's type first lets its query answer without sending, which shows that even a
  // cache hit waits. ClearSent keeps the holder's messages at indexes 0 and 1.
  if (c.waiterCached) {
    ASSERT_TRUE(KinetHelper::QuerySensorSupported(kWaiterType));
    m_service->ClearSent();
  }
  m_service->QueueReply(kStatusMessage, Vesk::Testing::NoReply());
  std::atomic<bool> held{false};
  m_service->SetOnSend([&](const SentMessage& message) {
    // Only the holder's message 4 gets the long wait; the queued NoReply is used up by it, and the
    // waiter's message 4 falls back to SetUp's reply 0.
    if (message.messageId == kStatusMessage && !held.exchange(true)) {
      GetServiceHelperRef()->m_timeoutMs = kHeldReplyTimeoutMs;
    }
  });

  std::future<bool> holder = std::async(std::launch::async, RunLocked, c.holder, kHolderType);
  // The holder has sent messages 3 and 4, and the second is the held request whose id is needed to
  // answer it.
  ASSERT_TRUE(m_service->WaitForSent(2));
  const SentMessage heldRequest = m_service->Sent()[1];
  ASSERT_EQ(heldRequest.messageId, kStatusMessage);

  std::future<bool> waiter = std::async(std::launch::async, RunLocked, c.waiter, kWaiterType);
  // A third message within the quiet period would mean the waiter got going while the holder was
  // still waiting.
  EXPECT_FALSE(m_service->WaitForSent(3, kQuietPeriod)) << "the waiter sent while the holder held s_lock";
  EXPECT_FALSE(waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      << "the waiter finished while the holder held s_lock";

  // Delivering status 0 for the held request by its id lets the holder finish, and the waiter then
  // follows.
  m_service->Deliver(kStatusMessage, heldRequest.requestId, 0, {});
  EXPECT_TRUE(holder.get());
  EXPECT_TRUE(waiter.get());

  auto sent = m_service->Sent();
  std::vector<uint16_t> expected{kVersionMessage, kStatusMessage};
  if (!c.waiterCached) expected.insert(expected.end(), {kVersionMessage, kStatusMessage});
  EXPECT_EQ(SentIds(), expected);
  // {1, 0, 0, 0} is StepCounter, the holder's type, so the holder's message 4 went first.
  EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{1, 0, 0, 0}));
  // The size check keeps sent[3] in bounds when the order expectation above has already failed.
  if (!c.waiterCached && sent.size() == 4) {
    EXPECT_EQ(sent[3].payload, (std::vector<uint8_t>{2, 0, 0, 0}));
  }
  EXPECT_FALSE(m_service->IsActive());
}

INSTANTIATE_TEST_SUITE_P(Pairs, LockSerialises,
                         ::testing::Values(LockCase{"CheckHoldsCheck", Locked::Check, Locked::Check, false},
                                           LockCase{"CheckHoldsSupportQuery", Locked::Check, Locked::Support, false},
                                           LockCase{"CheckHoldsCachedSupportQuery", Locked::Check, Locked::Support,
                                                    true},
                                           LockCase{"SupportQueryHoldsCheck", Locked::Support, Locked::Check, false}),
                         ::testing::PrintToStringParamName());

// ---- Settings --------------------------------------------------------------------

TEST_F(KinetHelperQueries, SettingsIds) {
  struct Case {
    Entries entries;
    bool setting0, setting1;
    int32_t setting2;
  };
  // Ids 0 and 1 are set by any nonzero value. Setting 2 reads 1 only when its value is exactly 1;
  // 0, 2, 7 and 0xFFFFFFFF all read 0. The last entry for an id wins, unknown ids are ignored, and
  // an empty list gives the defaults.
  const Case cases[] = {
      {{{0, 5}, {1, 0}, {2, 1}}, true, false, 1},
      {{{2, 2}}, false, false, 0},
      {{{2, 0}}, false, false, 0},
      {{{2, 0xFFFFFFFF}}, false, false, 0},
      {{{0, 256}, {1, 1}}, true, true, 0},
      {{{3, 1}, {0xFFFFFFFF, 1}}, false, false, 0},
      {{{0, 1}, {0, 0}, {2, 1}, {2, 7}}, false, false, 0},  // a later entry overwrites
      {{}, false, false, 0},
  };
  for (const Case& c : cases) {
    m_service->SetReply(kSettingsMessage, Reply(0, ListPayload(c.entries)));
    auto settings = KinetHelper::ReadMotionDataSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Setting0Enabled(), c.setting0);
    EXPECT_EQ(settings->Setting1Enabled(), c.setting1);
    EXPECT_EQ(settings->Setting2Value(), c.setting2);
    EXPECT_FALSE(m_service->IsActive());
  }
  // Settings are not cached: every read sends its own message 6.
  EXPECT_EQ(SentCount(kSettingsMessage), std::size(cases));
}

TEST_F(KinetHelperQueries, SettingsFailuresGiveTheDefaults) {
  std::vector<uint8_t> shortList = ListPayload({{0, 1}, {1, 1}, {2, 1}});
  shortList.resize(1281);
  // A failing status, a list one byte short of its count, and an empty payload all still produce a
  // settings object holding the defaults.
  const ScriptedReply failures[] = {Reply(kMotionDataDisabled, ListPayload({{0, 1}})), Reply(0, shortList),
                                    Reply(0, {})};
  for (const ScriptedReply& reply : failures) {
    m_service->SetReply(kSettingsMessage, reply);
    auto settings = platform::Await(Statics()->GetMotionDataSettingsAsync());
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->Setting0Enabled());
    EXPECT_FALSE(settings->Setting1Enabled());
    EXPECT_EQ(settings->Setting2Value(), 0);
  }
}

// ---- Public statics over the service ----------------------------------------------------

TEST_F(KinetHelperQueries, PublicStaticsShareTheCachedCapabilities) {
  auto statics = Statics();
  auto first = platform::Await(statics->GetSupportedCapabilitiesAsync());
  ASSERT_TRUE(first);
  // SetUp's list, which sets id 10, gives support level 3.
  EXPECT_EQ(platform::Await(statics->GetSupportLevelAsync()), 3u);
  size_t sent = m_service->SentCount();

  // Changing the returned object shows up in the next call's result, which is the same pointer,
  // and no message is sent.
  first->CapabilitiesReported(false);
  auto second = platform::Await(statics->GetSupportedCapabilitiesAsync());
  EXPECT_EQ(second, first);
  EXPECT_FALSE(second->CapabilitiesReported());
  EXPECT_EQ(m_service->SentCount(), sent);

  auto settings = platform::Await(statics->GetMotionDataSettingsAsync());
  EXPECT_TRUE(settings->Setting0Enabled());
  EXPECT_TRUE(settings->Setting1Enabled());
  EXPECT_EQ(settings->Setting2Value(), 1);
}

TEST_F(KinetHelperQueries, SupportLevelTwoFromTheService) {
  // At version 1025, a list with only id 5 gives support level 2.
  m_service->SetReply(kVersionMessage, Reply(0, VersionPayload(1025)));
  m_service->SetReply(kCapabilitiesMessage, Reply(0, ListPayload({{5, 1}})));
  EXPECT_EQ(platform::Await(Statics()->GetSupportLevelAsync()), 2u);
}

// A device without the sensor service: every query fails softly, and
// nothing is cached, so the queries succeed once the service is there.
TEST_F(KinetHelperQueries, DeviceWithoutTheService) {
  // With the service absent, every query fails softly and sends nothing: the version query and the
  // check give kNotSupported, support is false, capabilities are null, the support level is 1 and
  // the settings are defaults. Once the service is present, the same calls succeed, so the absence
  // left nothing in any cache.
  m_service->SetServicePresent(false);
  auto statics = Statics();

  ApiVersionInfo info;
  EXPECT_EQ(KinetHelper::QueryApiVersion(&info), kNotSupported);
  try {
    KinetHelper::CheckSensorAvailability(SensorType::ActivityMonitor);
    FAIL();
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), kNotSupported);
    EXPECT_EQ(error.Message(), platform::String(u"Kinet is not supported on this device"));
  }
  EXPECT_FALSE(platform::Await(KinetHelper::IsSupportedAsync(SensorType::ActivityMonitor)));
  EXPECT_FALSE(platform::Await(statics->GetSupportedCapabilitiesAsync()));
  EXPECT_EQ(platform::Await(statics->GetSupportLevelAsync()), 1u);
  auto settings = platform::Await(statics->GetMotionDataSettingsAsync());
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->Setting0Enabled());
  EXPECT_FALSE(settings->Setting1Enabled());
  EXPECT_EQ(settings->Setting2Value(), 0);
  EXPECT_EQ(m_service->SentCount(), 0u);

  m_service->SetServicePresent(true);
  EXPECT_TRUE(platform::Await(KinetHelper::IsSupportedAsync(SensorType::ActivityMonitor)));
  EXPECT_TRUE(platform::Await(statics->GetSupportedCapabilitiesAsync()));
}

}  // namespace
