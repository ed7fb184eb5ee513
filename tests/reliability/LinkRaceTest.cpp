// Many requests at once over one link, with the request id wrapping, while
// late chunks and unsolicited messages arrive: every request gets exactly
// its own reply, every message that answers no request is raised, and
// nothing is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "service/LinkFixture.h"

namespace {

using Access = VeskServiceClientHelperTestAccess;
using Vesk::Testing::NoReply;
using Vesk::Testing::ScriptedService;
using Vesk::Testing::SentMessage;

constexpr int32_t kMoreData = static_cast<int32_t>(0x800700EA);
constexpr int32_t kNoReply = static_cast<int32_t>(0x80004005);

// The two chunks of the reply to request id: its id, then its complement.
std::vector<uint8_t> FirstChunk(uint16_t id) { return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }
std::vector<uint8_t> LastChunk(uint16_t id) {
  return {static_cast<uint8_t>(~id), static_cast<uint8_t>(~id >> 8), 0x5A};
}

TEST_F(LinkTest, TenThousandRequestsSixtyFourInFlightWithLateAndUnsolicitedMessages) {
  constexpr int kThreads = 64;
  constexpr int kRequestsPerThread = 157;  // 10,048 requests
  constexpr int kRequests = kThreads * kRequestsPerThread;

  m_service->SetReply(kMessageId, NoReply());
  ScriptedService* service = m_service.get();
  // Every request is answered in two chunks, and every fourth one gets a
  // third, empty chunk with status 0 right behind, against the library's
  // promise that the last chunk comes last. It races with the request taking
  // its reply: it may join the reply (changing nothing), be raised as
  // unsolicited, or be handled just after the request stopped waiting and
  // before it took its chunks; then the link drops the chunks filed under
  // the id, the whole reply with them, and that request reports no reply.
  std::atomic<int> racingChunks{0};
  m_service->SetOnSend([service, &racingChunks](const SentMessage& sent) {
    service->Deliver(sent.messageId, sent.requestId, kMoreData, FirstChunk(sent.requestId));
    service->Deliver(sent.messageId, sent.requestId, 0, LastChunk(sent.requestId));
    if (sent.requestId % 4 == 0) {
      service->Deliver(sent.messageId, sent.requestId, 0, {});
      ++racingChunks;
    }
  });
  std::atomic<int> raised{0};
  m_link->MessageReceived([&raised](const auto&, const auto&) { ++raised; });

  // The ids run over the wrap from 65535 to 1 about halfway through.
  Access::SetNextRequestId(*m_link, static_cast<uint16_t>(0xFFFF - kRequests / 2));

  std::atomic<int> inFlight{0};
  std::atomic<int> mostInFlight{0};
  std::vector<std::vector<Reply>> replies(kThreads);

  // Each thread sends its requests one after the other; after each one it
  // pushes an unsolicited message and a late chunk for the request that has
  // just returned (an id is not handed out again within 65,535 requests, so
  // no request can take it), while the other threads' requests wait.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRequestsPerThread; ++i) {
        const int now = ++inFlight;
        int most = mostInFlight.load();
        while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
        }
        replies[t].push_back(Invoke());
        --inFlight;
        const Reply& reply = replies[t].back();
        const auto id = static_cast<uint16_t>(reply.length >= 2 ? reply.bytes[0] | (reply.bytes[1] << 8) : 0);
        service->Push(16, 0, std::vector<uint8_t>(24, 0x11));
        service->Deliver(kMessageId, id, i % 2 ? kMoreData : 0, {0xEE});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  m_service->Drain();
  const int noise = 2 * kRequests;

  // Every request got its own reply, whole, or (only where a trailing chunk
  // raced) no reply at all.
  std::set<uint16_t> answered;
  int lost = 0;
  for (const auto& perThread : replies) {
    for (const Reply& reply : perThread) {
      if (!reply.present) {
        ASSERT_EQ(reply.status, kNoReply);
        ++lost;
        continue;
      }
      ASSERT_EQ(reply.status, 0);
      ASSERT_EQ(reply.length, 5u);
      const auto id = static_cast<uint16_t>(reply.bytes[0] | (reply.bytes[1] << 8));
      std::vector<uint8_t> expected = FirstChunk(id);
      for (uint8_t byte : LastChunk(id)) expected.push_back(byte);
      ASSERT_EQ(reply.bytes, expected);
      answered.insert(id);
    }
  }

  std::vector<SentMessage> sent = m_service->Sent();
  ASSERT_EQ(sent.size(), static_cast<size_t>(kRequests));
  std::set<uint16_t> ids;
  for (const SentMessage& message : sent) ids.insert(message.requestId);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kRequests));
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_EQ(ids.count(0xFFFF), 1u);
  EXPECT_EQ(ids.count(1), 1u);
  for (uint16_t id : answered) EXPECT_EQ(ids.count(id), 1u);
  EXPECT_EQ(answered.size() + lost, ids.size());
  for (uint16_t id : ids) {
    if (!answered.contains(id)) {
      EXPECT_EQ(id % 4, 0) << "request " << id << " lost its reply without a racing chunk";
    }
  }

  // Every unsolicited message and every late chunk was raised once; a racing
  // empty chunk at most once.
  EXPECT_GE(raised.load(), noise);
  EXPECT_LE(raised.load(), noise + racingChunks.load());

  EXPECT_EQ(Access::PendingCount(*m_link), 0u);
  for (uint16_t id : ids) ASSERT_EQ(Access::FiledChunks(*m_link, id), 0u) << id;
  EXPECT_LE(mostInFlight.load(), kThreads);
  std::printf("requests: %d, most in flight: %d, unsolicited and late messages: %d, racing chunks: %d, lost: %d\n",
              kRequests, mostInFlight.load(), noise, racingChunks.load(), lost);
}

}  // namespace
