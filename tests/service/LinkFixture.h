// A link over the scripted service, activated, with helpers to run requests
// and to look at the link's private bookkeeping.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Sync.h"
#include "service/VeskServiceClientHelper.h"
#include "veskclient/testing/ScriptedService.h"

namespace platform {
struct ReaderWriterLockTestAccess {
  // True once a thread that found the lock taken has gone to sleep on it, or
  // is about to: it stays blocked until the holder releases the lock.
  static bool HasSleepers(const ReaderWriterLock& lock) {
    return (lock.m_state.load() & ReaderWriterLock::kSleepers) != 0;
  }
};
}  // namespace platform

struct VeskServiceClientHelperTestAccess {
  static platform::Ref<VeskServiceClientHelper::IVeskServiceClient> Client(VeskServiceClientHelper& link) {
    return link.m_client;
  }

  static void SetNextRequestId(VeskServiceClientHelper& link, uint16_t value) { link.m_nextRequestId = value; }

  static size_t PendingCount(VeskServiceClientHelper& link) {
    platform::ReaderWriterLock::ReadGuard guard(link.m_pendingLock);
    return link.m_pendingRequests.Size();
  }

  // The link's own handler list: a monitor's Close also empties the
  // monitor's list, so a subscription left behind on the link shows only here.
  static bool HasMessageReceivedHandlers(VeskServiceClientHelper& link) { return link.m_messageReceived.HasHandlers(); }

  // Chunks filed under requestId (0 when it has no entry).
  static size_t FiledChunks(VeskServiceClientHelper& link, uint16_t requestId) {
    platform::ReaderWriterLock::ReadGuard guard(link.m_replyLock);
    auto* chunks = link.m_replyChunks.Find(requestId);
    return chunks == nullptr ? 0 : (*chunks)->Size();
  }

  // A request's own bookkeeping: it files its event before the send and
  // removes it when it stops waiting.
  static void FilePending(VeskServiceClientHelper& link, uint16_t requestId,
                          std::shared_ptr<platform::ManualResetEvent> event) {
    link.FilePending(requestId, std::move(event));
  }
  static void RemovePending(VeskServiceClientHelper& link, uint16_t requestId) { link.RemovePending(requestId); }

  // The lock that the library's thread takes to file a chunk, between its two
  // look-ups of the waiting requests.
  static platform::ReaderWriterLock& ReplyLock(VeskServiceClientHelper& link) { return link.m_replyLock; }

  // Leaves a chunk filed under requestId as if its request had stopped
  // waiting just after the chunk was looked up.
  static void FileLeftover(VeskServiceClientHelper& link, uint16_t requestId, std::vector<uint8_t> payload) {
    auto message = platform::As<VeskServiceClientHelper::IVeskMessage>(
        platform::GetActivationFactory(Orvel::Internal::VeskClient::kVeskMessageClass)->ActivateInstance());
    message->RequestId(requestId);
    message->Payload(std::make_shared<platform::Vector<uint8_t>>(std::move(payload)));
    platform::ReaderWriterLock::WriteGuard guard(link.m_replyLock);
    auto& chunks = link.m_replyChunks[requestId];
    if (!chunks) chunks = std::make_shared<VeskServiceClientHelper::ChunkList>();
    chunks->Append(message);
  }
};

// What one InvokeGeneral handed back.
struct Reply {
  int32_t status = 0;
  uint32_t length = 0;
  bool present = false;
  std::vector<uint8_t> bytes;
};

class LinkTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kMessageId = 1003;
  // Long enough never to end a request that is meant to be answered.
  static constexpr int32_t kPatientTimeoutMs = 60'000;

  void SetUp() override {
    m_service = Vesk::Testing::UseScriptedService();
    m_link = platform::Await(VeskServiceClientHelper::FromServiceAsync());
    ASSERT_TRUE(m_link);
    platform::Await(m_link->ActivateAsync());
    m_link->m_timeoutMs = kPatientTimeoutMs;
  }

  Reply Invoke(const HIDMessage::Request& request,
               VeskServiceClientHelper::RequestForm form = VeskServiceClientHelper::RequestForm::Payload) {
    Reply reply;
    auto buffer = m_link->InvokeGeneral<uint8_t>(reply.status, reply.length, request, form);
    reply.present = static_cast<bool>(buffer);
    if (buffer) reply.bytes.assign(buffer.Bytes(), buffer.Bytes() + reply.length);
    return reply;
  }

  Reply Invoke(uint16_t messageId = kMessageId) { return Invoke(HIDMessage::Request{messageId}); }

  // Starts a request on the pool; its reply is scripted or delivered by hand.
  platform::Task<Reply> InvokeAsync(uint16_t messageId = kMessageId) {
    return platform::RunTask([this, messageId] { return Invoke(messageId); });
  }

  // The request id of the n-th message sent (0-based), once it was sent.
  uint16_t SentRequestId(size_t n) {
    EXPECT_TRUE(m_service->WaitForSent(n + 1));
    return m_service->Sent().at(n).requestId;
  }

  static std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
  }

  std::shared_ptr<Vesk::Testing::ScriptedService> m_service;
  platform::Ref<VeskServiceClientHelper> m_link;
};
