// Requests and replies over the link: request ids, the two request forms,
// joining chunks, time-outs, failures and the log lines of a request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "LinkFixture.h"

namespace {

using Access = VeskServiceClientHelperTestAccess;
using Form = VeskServiceClientHelper::RequestForm;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Vesk::Testing::FailureStyle;
using Vesk::Testing::NoReply;
using Vesk::Testing::ScriptedCall;
using Vesk::Testing::ScriptedReply;

// Chunk status meaning more chunks of the same reply follow; a chunk with this status does not
// wake its request.
constexpr int32_t kMoreData = static_cast<int32_t>(0x800700EA);
// Status an inactive link returns without sending anything.
constexpr int32_t kClientInactive = static_cast<int32_t>(0x8007048C);
// Status a request returns when it times out with nothing filed.
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
// Failure injected into the service's Log call.
constexpr platform::HResult kLogBroken = platform::MakeHResult(0x8007001F);

// Builds a scripted reply whose payload is split by chunkSizes, an empty list meaning one chunk.
// The last chunk carries status and the earlier ones carry kMoreData, as the log in
// LogLinesOfChunkedAndRefusedRequests shows.
ScriptedReply Chunked(int32_t status, std::vector<uint8_t> payload, std::vector<size_t> chunkSizes) {
  ScriptedReply reply;
  reply.status = status;
  reply.payload = std::move(payload);
  reply.chunkSizes = std::move(chunkSizes);
  return reply;
}

// A link straight from FromServiceAsync starts with a 3000 ms time-out and a request id counter of
// 0.
TEST_F(LinkTest, NewLinkStartsAtRequestIdOneWithThreeSecondTimeout) {
  auto fresh = platform::Await(VeskServiceClientHelper::FromServiceAsync());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->m_timeoutMs.load(), 3000);
  EXPECT_EQ(fresh->NextRequestIdForTesting(), 0);
  // Set long enough that the scripted reply always arrives within the wait.
  fresh->m_timeoutMs = kPatientTimeoutMs;

  m_service->SetReply(kMessageId, ScriptedReply{});
  int32_t status = 0;
  uint32_t length = 0;
  fresh->InvokeGeneral<uint8_t>(status, length, HIDMessage::Request{kMessageId}, Form::IdOnly);
  // The counter is advanced before use, so the first request takes id 1 and never 0.
  EXPECT_EQ(m_service->Sent().back().requestId, 1);
}

TEST_F(LinkTest, RequestIdAfter65535IsOne) {
  m_service->SetReply(kMessageId, ScriptedReply{});
  // The counter holds the last id handed out. From 0xFFFE the requests take 0xFFFF, then wrap past
  // 0 to 1, then 2.
  Access::SetNextRequestId(*m_link, 0xFFFE);
  Invoke();
  Invoke();
  Invoke();
  auto sent = m_service->Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].requestId, 0xFFFF);
  EXPECT_EQ(sent[1].requestId, 1);
  EXPECT_EQ(sent[2].requestId, 2);
}

// An inactive link answers with kClientInactive, no reply and length 0. It sends nothing and
// leaves the counter at 0, so no id is spent.
TEST_F(LinkTest, InactiveClientSendsNothingAndTakesNoId) {
  platform::Await(m_link->DeactivateAsync());
  Reply reply = Invoke();
  EXPECT_EQ(reply.status, kClientInactive);
  EXPECT_FALSE(reply.present);
  EXPECT_EQ(reply.length, 0u);
  EXPECT_EQ(m_service->SentCount(), 0u);
  EXPECT_EQ(m_link->NextRequestIdForTesting(), 0);
}

TEST_F(LinkTest, PayloadIsSentOnlyWhenPointerAndLengthAreGiven) {
  m_service->SetReply(kMessageId, ScriptedReply{});
  const uint8_t bytes[] = {1, 2, 3};
  // Only this request has the Payload form, a non-null pointer and a non-zero length. Each of the
  // next three misses one of these and goes out without payload but still with its message id.
  Invoke(HIDMessage::Request{kMessageId, bytes, 3}, Form::Payload);
  Invoke(HIDMessage::Request{kMessageId, nullptr, 3}, Form::Payload);
  Invoke(HIDMessage::Request{kMessageId, bytes, 0}, Form::Payload);
  Invoke(HIDMessage::Request{kMessageId, bytes, 3}, Form::IdOnly);

  auto sent = m_service->Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_THAT(sent[0].payload, ElementsAre(1, 2, 3));
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_TRUE(sent[i].payload.empty()) << i;
    EXPECT_EQ(sent[i].messageId, kMessageId) << i;
  }
}

struct JoinCase {
  const char* name;
  int32_t status;
  std::vector<size_t> chunkSizes;  // empty: one chunk
  size_t payloadSize;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinTest : public LinkTest, public ::testing::WithParamInterface<JoinCase> {};

// The chunks are joined in arrival order, the status is that of the last chunk, and both the
// pending entry and the filed chunks are gone afterwards.
TEST_P(JoinTest, JoinsChunksInOrderWithLastStatus) {
  const JoinCase& c = GetParam();
  std::vector<uint8_t> payload = Bytes(c.payloadSize, 1);
  m_service->SetReply(kMessageId, Chunked(c.status, payload, c.chunkSizes));

  Reply reply = Invoke();
  EXPECT_TRUE(reply.present);
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.length, c.payloadSize);
  EXPECT_EQ(reply.bytes, payload);
  EXPECT_EQ(Access::PendingCount(*m_link), 0u);
  EXPECT_EQ(Access::FiledChunks(*m_link, m_service->Sent().back().requestId), 0u);
}

// The cases cover a zero-length single chunk, three chunks with an empty middle one (10 + 0 + 5 =
// 15 bytes), and a failing final status that still returns the joined bytes.
INSTANTIATE_TEST_SUITE_P(Replies, JoinTest,
                         ::testing::Values(JoinCase{"OneEmptyChunk", 0, {}, 0}, JoinCase{"OneChunk", 0x1234, {}, 24},
                                           JoinCase{"ThreeChunksTenZeroFive", 0x0042, {10, 0, 5}, 15},
                                           JoinCase{
                                               "FailingStatusWithBytes", static_cast<int32_t>(0x80070490), {4, 4}, 8}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Nothing arrives within 20 ms, so the reply is kFail with no data and the pending entry is
// removed.
TEST_F(LinkTest, TimeOutWithNothingFiledGivesUnspecifiedFailure) {
  m_service->SetReply(kMessageId, NoReply());
  m_link->m_timeoutMs = 20;
  Reply reply = Invoke();
  EXPECT_EQ(reply.status, kFail);
  EXPECT_FALSE(reply.present);
  EXPECT_EQ(reply.length, 0u);
  EXPECT_EQ(Access::PendingCount(*m_link), 0u);
}

TEST_F(LinkTest, TimeOutAfterMoreDataChunksGivesThemJoined) {
  m_service->SetReply(kMessageId, NoReply());
  // Two chunks of a reply whose last chunk never comes, filed before the wait.
  auto* service = m_service.get();
  // Both chunks are delivered and handled inside the send, so they are filed before the request
  // starts to wait.
  m_service->SetOnSend([service](const Vesk::Testing::SentMessage& sent) {
    service->Deliver(sent.messageId, sent.requestId, kMoreData, {1, 2, 3});
    service->Deliver(sent.messageId, sent.requestId, kMoreData, {4, 5});
    service->Drain();
  });
  m_service->SetLoggingEnabled(true);
  m_link->m_timeoutMs = 20;

  Reply reply = Invoke();
  // The request times out, yet it returns the filed chunks joined (3 + 2 = 5 bytes) with the
  // more-data status of the last filed chunk.
  EXPECT_EQ(reply.status, kMoreData);
  EXPECT_THAT(reply.bytes, ElementsAre(1, 2, 3, 4, 5));

  auto lines = m_service->LoggedLines();
  auto timedOut = std::find(lines.begin(), lines.end(),
                            "[VeskServiceClientHelper::InvokeGeneral] Request timed out after: 20 ms status: -1");
  auto received =
      std::find(lines.begin(), lines.end(), "[VeskServiceClientHelper::InvokeGeneral] Received response of 2 chunks");
  ASSERT_NE(timedOut, lines.end());
  ASSERT_NE(received, lines.end());
  // The time-out line is logged before the line reporting the two filed chunks.
  EXPECT_LT(timedOut, received);
}

TEST_F(LinkTest, TimeOutSetWhileTheSendRunsAppliesToThatRequest) {
  m_service->SetReply(kMessageId, NoReply());
  m_service->SetLoggingEnabled(true);
  // The time-out in force when the request starts; the send shortens it.
  m_link->m_timeoutMs = 5000;
  auto* link = m_link.get();
  // Runs inside the send. The time-out line shows 20 ms, so the wait reads m_timeoutMs only after
  // the send returns, not the 5000 ms set before the request.
  m_service->SetOnSend([link](const Vesk::Testing::SentMessage&) { link->m_timeoutMs = 20; });

  Reply reply = Invoke();
  EXPECT_EQ(reply.status, kFail);
  EXPECT_FALSE(reply.present);
  EXPECT_THAT(m_service->LoggedLines(),
              Contains("[VeskServiceClientHelper::InvokeGeneral] Request timed out after: 20 ms status: -1"));
}

TEST_F(LinkTest, LogLinesOfOneRequest) {
  m_service->SetReply(kMessageId, Chunked(0, {7, 8, 9}, {}));
  m_service->SetLoggingEnabled(true);
  // Clears lines logged before this request, so only its own lines are compared.
  m_service->ClearLoggedLines();

  Invoke();
  // Drain lets the library's thread finish handling, so its lines are in the log before the check.
  m_service->Drain();

  // A single chunk is reported as single response data; more than one chunk is reported as
  // combined data in the next test.
  EXPECT_THAT(m_service->LoggedLines(),
              ElementsAre("[VeskServiceClientHelper::InvokeGeneral] ",
                          "[VeskServiceClientHelper::InvokeGeneral] Prepared message with request id: 1",
                          "[VeskServiceClientHelper::OnMessageReceived] Request id: 1 status: 0x0",
                          "[VeskServiceClientHelper::OnMessageReceived] Notifying waiting client: 1",
                          "[VeskServiceClientHelper::InvokeGeneral] Received response of 1 chunks",
                          "[VeskServiceClientHelper::InvokeGeneral] Constructed single response data of length: 3"));
}

TEST_F(LinkTest, LogLinesOfChunkedAndRefusedRequests) {
  // Three bytes split 1 + 2: the first chunk carries the more-data status and the last carries
  // 0x55.
  m_service->SetReply(kMessageId, Chunked(0x55, {1, 2, 3}, {1, 2}));
  m_service->SetLoggingEnabled(true);
  Invoke();
  m_service->Drain();
  EXPECT_THAT(m_service->LoggedLines(),
              ElementsAre("[VeskServiceClientHelper::InvokeGeneral] ",
                          "[VeskServiceClientHelper::InvokeGeneral] Prepared message with request id: 1",
                          "[VeskServiceClientHelper::OnMessageReceived] Request id: 1 status: 0x800700ea",
                          "[VeskServiceClientHelper::OnMessageReceived] Request id: 1 status: 0x55",
                          "[VeskServiceClientHelper::OnMessageReceived] Notifying waiting client: 1",
                          "[VeskServiceClientHelper::InvokeGeneral] Received response of 2 chunks",
                          "[VeskServiceClientHelper::InvokeGeneral] Constructed combined response data of length: 3"));

  m_service->ClearLoggedLines();
  platform::Await(m_link->DeactivateAsync());
  Invoke();
  // The inactive request logs only its opening line and the not-active line, with no request id.
  EXPECT_THAT(m_service->LoggedLines(),
              ElementsAre("[VeskServiceClientHelper::DeactivateAsync] ", "[VeskServiceClientHelper::InvokeGeneral] ",
                          "[VeskServiceClientHelper::InvokeGeneral] Vesk is not active"));
}

TEST_F(LinkTest, MoreDataChunkDoesNotWakeTheRequest) {
  m_service->SetReply(kMessageId, NoReply());
  platform::Task<Reply> request = InvokeAsync();
  // InvokeAsync returns while the request waits, after its message is sent, so its id can be read
  // from the service.
  uint16_t requestId = SentRequestId(0);

  m_service->Deliver(kMessageId, requestId, kMoreData, {1, 2});
  m_service->Drain();
  EXPECT_EQ(request.State()->Status(), platform::AsyncStatus::Started);
  // The more-data chunk is filed under the request's id while the request keeps waiting.
  EXPECT_EQ(Access::FiledChunks(*m_link, requestId), 1u);

  m_service->Deliver(kMessageId, requestId, 0, {3});
  // The final chunk wakes the request, which joins both chunks under the final status 0.
  Reply reply = request.Get();
  EXPECT_EQ(reply.status, 0);
  EXPECT_THAT(reply.bytes, ElementsAre(1, 2, 3));
}

TEST_F(LinkTest, InterleavedChunksOfTwoRequestsStayApart) {
  m_service->SetReply(kMessageId, NoReply());
  platform::Task<Reply> first = InvokeAsync();
  uint16_t firstId = SentRequestId(0);
  platform::Task<Reply> second = InvokeAsync();
  uint16_t secondId = SentRequestId(1);

  // Chunks of the two requests arrive interleaved and out of request order; each one is filed by
  // its own request id.
  m_service->Deliver(kMessageId, secondId, kMoreData, {20});
  m_service->Deliver(kMessageId, firstId, kMoreData, {10});
  m_service->Deliver(kMessageId, secondId, kMoreData, {21});
  m_service->Deliver(kMessageId, firstId, 0x11, {11});
  m_service->Deliver(kMessageId, secondId, 0x22, {22});

  Reply a = first.Get();
  Reply b = second.Get();
  EXPECT_EQ(a.status, 0x11);
  EXPECT_THAT(a.bytes, ElementsAre(10, 11));
  EXPECT_EQ(b.status, 0x22);
  EXPECT_THAT(b.bytes, ElementsAre(20, 21, 22));
}

TEST_F(LinkTest, UnsolicitedMessageIsRaisedOnceWithTheLibrarysSenderAndArgs) {
  std::vector<
      std::pair<VeskServiceClientHelper::IVeskServiceClient*, platform::Ref<VeskServiceClientHelper::IVeskMessage>>>
      raised;
  // The handler runs on the library's thread, so the list is guarded while the test reads it.
  std::mutex raisedLock;
  m_link->MessageReceived(VeskServiceClientHelper::MessageReceivedEventHandler(
      [&](const platform::Ref<VeskServiceClientHelper::IVeskServiceClient>& sender,
          const platform::Ref<VeskServiceClientHelper::IVeskMessageEventArgs>& args) {
        std::lock_guard guard(raisedLock);
        raised.emplace_back(sender.get(), args->Message());
      }));
  // Chunks left under the id are dropped before the message is raised.
  Access::FileLeftover(*m_link, 0, {9, 9});

  // Request id 0 is never handed to a request, so this message is unsolicited and is raised rather
  // than filed.
  m_service->Push(16, 0, Bytes(24, 0));
  m_service->Drain();

  std::lock_guard guard(raisedLock);
  ASSERT_EQ(raised.size(), 1u);
  // The sender passed to the handler is the library's client object that the link wraps.
  EXPECT_EQ(raised[0].first, Access::Client(*m_link).get());
  EXPECT_EQ(raised[0].second->MessageId(), 16);
  EXPECT_EQ(raised[0].second->Payload()->Size(), 24u);
  EXPECT_EQ(Access::FiledChunks(*m_link, 0), 0u);
}

// Once a request has taken its reply, another chunk under its id finds no waiting request and is
// raised instead of filed.
TEST_F(LinkTest, ChunkAfterItsRequestTookTheReplyIsRaisedAsUnsolicited) {
  m_service->SetReply(kMessageId, ScriptedReply{});
  Invoke();
  uint16_t requestId = m_service->Sent().back().requestId;

  std::atomic<int> raised{0};
  m_link->MessageReceived(VeskServiceClientHelper::MessageReceivedEventHandler(
      [&](const auto&, const platform::Ref<VeskServiceClientHelper::IVeskMessageEventArgs>& args) {
        if (args->Message()->RequestId() == requestId) ++raised;
      }));
  m_service->Deliver(kMessageId, requestId, 0, {1});
  m_service->Drain();
  EXPECT_EQ(raised.load(), 1);
  EXPECT_EQ(Access::FiledChunks(*m_link, requestId), 0u);
}

// The request stops waiting while the library's thread files its final
// chunk, after the thread found it waiting: the thread holds for the reply
// lock, which the test holds until it has taken the request out.
TEST_F(LinkTest, FinalChunkForARequestThatStoppedWaitingDropsWhatIsFiled) {
  constexpr uint16_t kRequestId = 7;
  auto event = std::make_shared<platform::ManualResetEvent>();
  // Places a waiting entry with its event directly, as if a request with id 7 were waiting.
  Access::FilePending(*m_link, kRequestId, event);
  m_service->SetLoggingEnabled(true);
  m_service->Deliver(kMessageId, kRequestId, kMoreData, {1, 2});
  m_service->Drain();
  ASSERT_EQ(Access::FiledChunks(*m_link, kRequestId), 1u);

  platform::ReaderWriterLock& replyLock = Access::ReplyLock(*m_link);
  // Holding the reply lock exclusively stops the library's thread once it has found the request
  // waiting and goes to file the final chunk.
  replyLock.LockExclusive();
  m_service->Deliver(kMessageId, kRequestId, 0, {3});
  while (!platform::ReaderWriterLockTestAccess::HasSleepers(replyLock)) std::this_thread::yield();
  Access::RemovePending(*m_link, kRequestId);
  // Unlocking lets the thread go on. It now finds no waiting entry, drops the filed chunk and
  // leaves the event unset.
  replyLock.UnlockExclusive();
  m_service->Drain();

  EXPECT_EQ(Access::FiledChunks(*m_link, kRequestId), 0u);
  EXPECT_FALSE(event->IsSet());
  EXPECT_THAT(m_service->LoggedLines(),
              ElementsAre("[VeskServiceClientHelper::OnMessageReceived] Request id: 7 status: 0x800700ea",
                          "[VeskServiceClientHelper::OnMessageReceived] Request id: 7 status: 0x0",
                          "[VeskServiceClientHelper::OnMessageReceived] No waiting client for request: 7"));
}

TEST_F(LinkTest, LeftoverChunksAreDroppedWhenTheIdIsHandedOut) {
  // An earlier request with id 1 left a chunk behind.
  Access::FileLeftover(*m_link, 1, {0xEE, 0xEE});
  // The leftover bytes under id 1 must not show up in this request's reply.
  m_service->SetReply(kMessageId, Chunked(0, {1, 2, 3}, {}));
  Reply reply = Invoke();
  ASSERT_EQ(m_service->Sent().back().requestId, 1);
  EXPECT_THAT(reply.bytes, ElementsAre(1, 2, 3));
}

TEST_F(LinkTest, FailedSendLeavesNothingOfTheRequest) {
  constexpr platform::HResult kBroken = platform::MakeHResult(0x80070015);
  for (FailureStyle style : {FailureStyle::Throw, FailureStyle::ErrorCompletion}) {
    m_service->InjectFailure(ScriptedCall::Send, kBroken, style, 1);
    // The counter starts at 40, so the request takes id 41, where a leftover chunk is filed.
    Access::SetNextRequestId(*m_link, 40);
    Access::FileLeftover(*m_link, 41, {1});  // dropped when id 41 is handed out

    try {
      Invoke();
      // Reached only if Invoke returned instead of raising the send's failure.
      ADD_FAILURE() << "the send's failure did not propagate";
    } catch (const platform::HResultError& error) {
      EXPECT_EQ(error.Code(), kBroken);
    }
    EXPECT_EQ(Access::PendingCount(*m_link), 0u);
    // The leftover under id 41 is gone even though the send failed, because it is dropped when the
    // id is handed out.
    EXPECT_EQ(Access::FiledChunks(*m_link, 41), 0u);
  }
}

TEST_F(LinkTest, FailingLogLineEndsTheRequestCleanly) {
  m_service->SetReply(kMessageId, NoReply());
  m_service->SetLoggingEnabled(true);
  m_link->m_timeoutMs = 10;
  // The time-out's line is the first to fail once the message is sent.
  auto* service = m_service.get();
  m_service->SetOnSend(
      [service](const Vesk::Testing::SentMessage&) { service->InjectFailure(ScriptedCall::Log, kLogBroken); });
  // The request raises the log failure from its time-out line and still removes its pending entry.
  try {
    Invoke();
    ADD_FAILURE() << "the log's failure did not propagate";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), kLogBroken);
  }
  EXPECT_EQ(Access::PendingCount(*m_link), 0u);
}

TEST_F(LinkTest, ManyConcurrentRequestsEachGetTheirOwnReply) {
  constexpr int kRequests = 64;
  m_service->SetReply(kMessageId, NoReply());
  auto* service = m_service.get();
  // Each reply carries its request id, so a reply that reached the wrong
  // request shows.
  m_service->SetOnSend([service](const Vesk::Testing::SentMessage& sent) {
    // Each reply holds the request id as low byte then high byte.
    service->Deliver(sent.messageId, sent.requestId, 0,
                     {static_cast<uint8_t>(sent.requestId), static_cast<uint8_t>(sent.requestId >> 8)});
  });
  // The ids run over the wrap from 65535 to 1.
  Access::SetNextRequestId(*m_link, 0xFFFF - kRequests / 2);

  std::latch start(kRequests);
  std::vector<Reply> replies(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = Invoke();
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<uint16_t> ids;
  for (const auto& sent : m_service->Sent()) ids.insert(sent.requestId);
  // The 64 ids are distinct and none is 0, even across the wrap.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kRequests));
  EXPECT_EQ(ids.count(0), 0u);

  std::set<uint16_t> answered;
  for (const Reply& reply : replies) {
    ASSERT_EQ(reply.status, 0);
    ASSERT_EQ(reply.length, 2u);
    // Rebuilds the id from its two bytes, for example bytes {0xE0, 0xFF} give 0xFFE0.
    answered.insert(static_cast<uint16_t>(reply.bytes[0] | (reply.bytes[1] << 8)));
  }
  // Each sent id came back in exactly one reply, so no reply reached the wrong request.
  EXPECT_EQ(answered, ids);
  EXPECT_EQ(Access::PendingCount(*m_link), 0u);
}

}  // namespace
