// Test helpers: the client library reached the way the component reaches it
// (activation by runtime class name), and an inbox that collects what a
// client delivers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "orvel/internal/veskclient/VeskClient.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Collections.h"

namespace VeskClientTests {

using namespace Orvel::Internal::VeskClient;
using platform::Ref;

inline Ref<IVeskServiceClientStatics> Statics() {
  return platform::GetActivationFactory<IVeskServiceClientStatics>(kVeskServiceClientClass);
}

inline Ref<IVeskServiceClient> Connect(uint8_t service = 1) {
  return platform::Await(Statics()->FromServiceAsync(service, 0x045E, 0x0001));
}

inline Ref<IVeskMessage> NewMessage(uint16_t messageId, uint16_t requestId, std::vector<uint8_t> payload = {}) {
  auto message = platform::As<IVeskMessage>(platform::GetActivationFactory(kVeskMessageClass)->ActivateInstance());
  message->MessageId(messageId);
  message->RequestId(requestId);
  if (!payload.empty()) message->Payload(std::make_shared<platform::Vector<uint8_t>>(std::move(payload)));
  return message;
}

struct Received {
  std::thread::id thread;
  uint16_t messageId = 0;
  uint16_t requestId = 0;
  int32_t status = 0;
  bool payloadWasNull = false;
  std::vector<uint8_t> payload;
};

// Collects every message a client delivers, with the thread it came on. The
// handler shares the inbox's state, so either may outlive the other.
class Inbox {
 public:
  explicit Inbox(const Ref<IVeskServiceClient>& client) : m_state(std::make_shared<State>()) {
    client->MessageReceived([state = m_state](const Ref<IVeskServiceClient>&, const Ref<IVeskMessageEventArgs>& args) {
      Ref<IVeskMessage> message = args->Message();
      Received received{std::this_thread::get_id(), message->MessageId(),          message->RequestId(),
                        message->Status(),          message->Payload() == nullptr, {}};
      if (!received.payloadWasNull) received.payload = platform::ToStdVector<uint8_t>(message->Payload());
      {
        std::lock_guard guard(state->lock);
        state->messages.push_back(std::move(received));
      }
      state->changed.notify_all();
    });
  }

  // The first `count` messages; fails the test when they do not come.
  std::vector<Received> WaitFor(size_t count) {
    std::unique_lock lock(m_state->lock);
    bool arrived =
        m_state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_state->messages.size() >= count; });
    EXPECT_TRUE(arrived) << "only " << m_state->messages.size() << " of " << count << " messages arrived";
    return m_state->messages;
  }

  // The chunks of the reply to requestId, up to and including the first
  // chunk whose status is not "more data".
  std::vector<Received> WaitForReply(uint16_t requestId) {
    std::unique_lock lock(m_state->lock);
    std::vector<Received> chunks;
    bool complete = m_state->changed.wait_for(lock, std::chrono::seconds(10), [&] {
      chunks.clear();
      for (const Received& message : m_state->messages) {
        if (message.requestId != requestId) continue;
        chunks.push_back(message);
        if (message.status != kMoreData) return true;
      }
      return false;
    });
    EXPECT_TRUE(complete) << "no complete reply to request " << requestId;
    return chunks;
  }

  std::vector<Received> Messages() {
    std::lock_guard guard(m_state->lock);
    return m_state->messages;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Received> messages;
  };
  std::shared_ptr<State> m_state;
};

// A reply's chunks joined, and the last chunk's status.
struct JoinedReply {
  int32_t status = 0;
  std::vector<uint8_t> payload;
};

inline JoinedReply Join(const std::vector<Received>& chunks) {
  JoinedReply reply;
  for (const Received& chunk : chunks) {
    reply.payload.insert(reply.payload.end(), chunk.payload.begin(), chunk.payload.end());
    reply.status = chunk.status;
  }
  return reply;
}

}  // namespace VeskClientTests
