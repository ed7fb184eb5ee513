// Failures of the client library at each point of one request over the link:
// before anything is sent, before the reply, between two chunks of the
// reply, and after the request timed out. Whatever fails, the request ends
// as the link promises and leaves no waiting entry and no chunk behind.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "service/LinkFixture.h"

namespace {

using Access = VeskServiceClientHelperTestAccess;
using Vesk::Testing::FailureStyle;
using Vesk::Testing::NoReply;
using Vesk::Testing::ScriptedCall;
using Vesk::Testing::ScriptedService;
using Vesk::Testing::SentMessage;

constexpr platform::HResult kBroken = platform::MakeHResult(0x8007001F);
constexpr int32_t kMoreData = static_cast<int32_t>(0x800700EA);
constexpr int32_t kNoReply = static_cast<int32_t>(0x80004005);
constexpr int32_t kShortTimeoutMs = 20;

// A request against the scripted service whose replies the test delivers by
// hand, with logging on, so that every call the link makes can fail.
class RequestFaultTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    m_service->SetDefaultReply(NoReply());
    m_service->SetLoggingEnabled(true);
    m_link->MessageReceived([raised = m_raised](const auto&, const auto&) { ++*raised; });
  }

  // The request's own result, or the failure it raised.
  struct Outcome {
    std::optional<platform::HResult> failure;
    Reply reply;
  };

  Outcome Run() {
    Outcome outcome;
    try {
      outcome.reply = Invoke();
    } catch (const platform::HResultError& error) {
      outcome.failure = error.Code();
    }
    m_service->Drain();
    return outcome;
  }

  // Nothing of any request the link has sent is left in its maps.
  void ExpectNothingLeft() {
    EXPECT_EQ(Access::PendingCount(*m_link), 0u);
    for (const SentMessage& sent : m_service->Sent()) EXPECT_EQ(Access::FiledChunks(*m_link, sent.requestId), 0u);
  }

  std::shared_ptr<std::atomic<int>> m_raised = std::make_shared<std::atomic<int>>(0);
};

// --- Before anything is sent -------------------------------------------------

struct EarlyFault {
  const char* name;
  ScriptedCall call;
  FailureStyle style;
  bool takesRequestId;  // the id is taken before the failing call
};

std::ostream& operator<<(std::ostream& out, const EarlyFault& fault) { return out << fault.name; }

class EarlyFaultTest : public RequestFaultTest, public ::testing::WithParamInterface<EarlyFault> {};

TEST_P(EarlyFaultTest, RaisesTheFailureAndSendsNothing) {
  const EarlyFault& fault = GetParam();
  Access::SetNextRequestId(*m_link, 7);
  m_service->InjectFailure(fault.call, kBroken, fault.style, 1);

  Outcome outcome = Run();
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, kBroken);
  EXPECT_EQ(m_service->SentCount(), 0u);
  EXPECT_EQ(m_link->NextRequestIdForTesting(), fault.takesRequestId ? 8 : 7);
  ExpectNothingLeft();
  EXPECT_EQ(Access::FiledChunks(*m_link, 8), 0u);

  // The link is not harmed: the next request is answered.
  m_service->SetReply(kMessageId, {0, {1, 2}});
  Outcome next = Run();
  EXPECT_FALSE(next.failure);
  EXPECT_EQ(next.reply.bytes, (std::vector<uint8_t>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EarlyFaultTest,
    ::testing::Values(EarlyFault{"IsLoggingEnabled", ScriptedCall::IsLoggingEnabled, FailureStyle::Throw, false},
                      EarlyFault{"Log", ScriptedCall::Log, FailureStyle::Throw, false},
                      EarlyFault{"IsActive", ScriptedCall::IsActive, FailureStyle::Throw, false},
                      EarlyFault{"SendThrows", ScriptedCall::Send, FailureStyle::Throw, true},
                      EarlyFault{"SendCompletesWithError", ScriptedCall::Send, FailureStyle::ErrorCompletion, true}),
    ::testing::PrintToStringParamName());

// --- While the request waits, and after it stopped waiting -------------------

enum class Point { BeforeReply, BetweenChunks, AfterTimeOut };

struct LateFault {
  const char* name;
  Point point;
  ScriptedCall call;
  int times;  // 1: only the handler's call fails; kAlways: the request's own lines too
  // What the request gives: its failure, or its status and bytes.
  std::optional<platform::HResult> failure;
  int32_t status;
  bool present;
  std::vector<uint8_t> bytes;
};

std::ostream& operator<<(std::ostream& out, const LateFault& fault) { return out << fault.name; }

class LateFaultTest : public RequestFaultTest, public ::testing::WithParamInterface<LateFault> {};

TEST_P(LateFaultTest, EndsTheRequestCleanlyAndTheHandlerFailureReachesTheLibrary) {
  const LateFault& fault = GetParam();
  m_link->m_timeoutMs = kShortTimeoutMs;
  ScriptedService* service = m_service.get();
  // Everything happens on the sender's thread before the request starts to
  // wait, so the outcome does not depend on timing.
  m_service->SetOnSend([service, &fault](const SentMessage& sent) {
    if (fault.point == Point::BeforeReply) {
      service->InjectFailure(fault.call, kBroken, FailureStyle::Throw, fault.times);
      service->Deliver(sent.messageId, sent.requestId, 0, {9, 9});
      service->Drain();
    } else if (fault.point == Point::BetweenChunks) {
      service->Deliver(sent.messageId, sent.requestId, kMoreData, {1, 2, 3});
      service->Drain();
      service->InjectFailure(fault.call, kBroken, FailureStyle::Throw, fault.times);
      service->Deliver(sent.messageId, sent.requestId, 0, {4, 5});
      service->Drain();
    }
  });

  Outcome outcome = Run();
  if (fault.point == Point::AfterTimeOut) {
    // A late chunk whose handling fails is not filed and not raised.
    const uint16_t requestId = m_service->Sent().at(0).requestId;
    m_service->InjectFailure(fault.call, kBroken, FailureStyle::Throw, fault.times);
    m_service->Deliver(kMessageId, requestId, 0, {7});
    m_service->Drain();
    EXPECT_EQ(*m_raised, 0);
    // Once the library works again, the next late chunk is raised as usual.
    m_service->ClearFailure(fault.call);
    m_service->Deliver(kMessageId, requestId, 0, {8});
    m_service->Drain();
    EXPECT_EQ(*m_raised, 1);
  } else {
    EXPECT_EQ(*m_raised, 0);
  }

  EXPECT_EQ(outcome.failure, fault.failure);
  if (!fault.failure) {
    EXPECT_EQ(outcome.reply.status, fault.status);
    EXPECT_EQ(outcome.reply.present, fault.present);
    EXPECT_EQ(outcome.reply.bytes, fault.bytes);
  }
  EXPECT_EQ(m_service->HandlerFailures(), std::vector<platform::HResult>{kBroken});
  ExpectNothingLeft();
}

constexpr int kAlways = ScriptedService::kAlways;

// BeforeReply: the only chunk fails in the handler, so nothing reaches the
// request, which times out. BetweenChunks: the first chunk was filed, the
// last one fails in the handler, so the request times out with the first
// chunk and its "more data" status. With kAlways, the request's own line for
// the time-out fails too, and the request raises that failure.
INSTANTIATE_TEST_SUITE_P(
    Points, LateFaultTest,
    ::testing::Values(
        LateFault{"LogBeforeReply", Point::BeforeReply, ScriptedCall::Log, 1, {}, kNoReply, false, {}},
        LateFault{
            "LoggingSwitchBeforeReply", Point::BeforeReply, ScriptedCall::IsLoggingEnabled, 1, {}, kNoReply, false, {}},
        LateFault{"LogBeforeReplyAndAtTimeOut", Point::BeforeReply, ScriptedCall::Log, kAlways, kBroken, 0, false, {}},
        LateFault{"LogBetweenChunks", Point::BetweenChunks, ScriptedCall::Log, 1, {}, kMoreData, true, {1, 2, 3}},
        LateFault{"LoggingSwitchBetweenChunks",
                  Point::BetweenChunks,
                  ScriptedCall::IsLoggingEnabled,
                  1,
                  {},
                  kMoreData,
                  true,
                  {1, 2, 3}},
        LateFault{
            "LogBetweenChunksAndAtTimeOut", Point::BetweenChunks, ScriptedCall::Log, kAlways, kBroken, 0, false, {}},
        LateFault{"LogAfterTimeOut", Point::AfterTimeOut, ScriptedCall::Log, 1, {}, kNoReply, false, {}},
        LateFault{"LoggingSwitchAfterTimeOut",
                  Point::AfterTimeOut,
                  ScriptedCall::IsLoggingEnabled,
                  1,
                  {},
                  kNoReply,
                  false,
                  {}}),
    ::testing::PrintToStringParamName());

}  // namespace
