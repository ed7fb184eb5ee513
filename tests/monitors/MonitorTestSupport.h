// What the monitors' tests share: a scripted service that confirms the
// sensor, hand-written reply bytes, readers of the bytes a monitor sent, and
// the trace events the component wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitors/StepCounter.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "platform/Tracing.h"
#include "veskclient/testing/ScriptedService.h"

namespace Orvel::Kinet::Testing {

using Bytes = std::vector<uint8_t>;
using Vesk::Testing::ScriptedReply;
using Vesk::Testing::ScriptedService;
using Vesk::Testing::SentMessage;

inline constexpr uint16_t kVersionMessage = 3;
inline constexpr uint16_t kSensorStatusMessage = 4;
inline constexpr uint16_t kCapabilitiesMessage = 5;
inline constexpr uint16_t kCurrentReadingMessage = 1001;
inline constexpr uint16_t kReadingAtMessage = 1002;
inline constexpr uint16_t kHistoryMessage = 1003;

inline constexpr int64_t kSecond = 10'000'000;
// A whole second, 2024-01-01 00:00:00 UTC.
inline constexpr int64_t kWholeSecond = 133'485'408'000'000'000;
// "Now" of the tests: 0.3 s after kWholeSecond.
inline constexpr int64_t kNow = kWholeSecond + 3'000'000;

inline constexpr platform::HResult kNotFound = platform::MakeHResult(0x80070490);
inline constexpr platform::HResult kSensorNotAvailable = platform::MakeHResult(0x8007013C);
inline constexpr platform::HResult kInvalidData = platform::MakeHResult(0x8007000D);
inline constexpr platform::HResult kFailedToQueryData = platform::MakeHResult(0x800703EB);

template <class T>
void PutLE(Bytes& bytes, size_t offset, T value) {
  if (bytes.size() < offset + sizeof(T)) bytes.resize(offset + sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) {
    bytes[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
}

inline int64_t GetI64(const Bytes& bytes, size_t offset) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes.at(offset + i)) << (8 * i);
  return static_cast<int64_t>(value);
}

// One 24-byte step reading as the service writes it: the seconds stand in the
// reverse order of the counts.
struct WireStep {
  uint32_t firstCount = 0;
  uint32_t secondCount = 0;
  uint32_t secondSeconds = 0;
  uint32_t firstSeconds = 0;
  int64_t timestamp = 0;
};

inline Bytes StepRecord(const WireStep& step) {
  Bytes bytes(24, 0);
  PutLE<uint32_t>(bytes, 0, step.firstCount);
  PutLE<uint32_t>(bytes, 4, step.secondCount);
  PutLE<uint32_t>(bytes, 8, step.secondSeconds);
  PutLE<uint32_t>(bytes, 12, step.firstSeconds);
  PutLE<int64_t>(bytes, 16, step.timestamp);
  return bytes;
}

// One 24-byte activity record: the flags, then the time stamp from byte 16;
// bytes 8 to 15 carry something the monitor must not read.
inline Bytes ActivityRecord(uint64_t flags, int64_t timestamp) {
  Bytes bytes(24, 0xA5);
  PutLE<uint64_t>(bytes, 0, flags);
  PutLE<int64_t>(bytes, 16, timestamp);
  return bytes;
}

// One 3844-byte block of message 1003: number, record count, records from 4.
inline Bytes StepBlock(uint16_t number, const std::vector<WireStep>& steps) {
  Bytes block(3844, 0);
  PutLE<uint16_t>(block, 0, number);
  PutLE<uint16_t>(block, 2, static_cast<uint16_t>(steps.size()));
  for (size_t i = 0; i < steps.size(); ++i) {
    Bytes record = StepRecord(steps[i]);
    std::memcpy(block.data() + 4 + 24 * i, record.data(), record.size());
  }
  return block;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline ScriptedReply Reply(platform::HResult status, Bytes payload = {}) {
  ScriptedReply reply;
  reply.status = status;
  reply.payload = std::move(payload);
  return reply;
}

inline ScriptedReply StepReply(const WireStep& step) { return Reply(platform::hresult::kOk, StepRecord(step)); }

// Message 3: the version number and its NUL-terminated text.
inline ScriptedReply VersionReply(uint32_t version) {
  Bytes bytes;
  PutLE<uint32_t>(bytes, 0, version);
  for (char c : std::string("1.0.30")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.push_back(0);
  return Reply(platform::hresult::kOk, std::move(bytes));
}

// Message 5: (id, value) entries from byte 0, their count at byte 1280.
inline ScriptedReply CapabilitiesReply(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  Bytes bytes(1282, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    PutLE<uint32_t>(bytes, 8 * i, entries[i].first);
    PutLE<uint32_t>(bytes, 8 * i + 4, entries[i].second);
  }
  PutLE<uint16_t>(bytes, 1280, static_cast<uint16_t>(entries.size()));
  return Reply(platform::hresult::kOk, std::move(bytes));
}

// The failure an operation completed with, or nothing when it succeeded.
template <class T>
std::optional<platform::HResultError> FailureOf(const platform::Ref<platform::IAsyncOperation<T>>& operation) {
  try {
    platform::Await(operation);
  } catch (const platform::HResultError& error) {
    return error;
  }
  return std::nullopt;
}

#define EXPECT_FAILS_WITH(operation, code, message)                 \
  do {                                                              \
    auto failure_ = ::Orvel::Kinet::Testing::FailureOf(operation);  \
    ASSERT_TRUE(failure_.has_value()) << "the operation succeeded"; \
    EXPECT_EQ(failure_->Code(), (code));                            \
    EXPECT_EQ(failure_->Message().ToUtf8(), std::string(message));  \
  } while (0)

// A scripted service on which the step sensor is available (version 1030,
// message 4 accepted, minimum step range 5 minutes), and now pinned to kNow.
class StepCounterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_service = Vesk::Testing::UseScriptedService();
    m_service->SetReply(kVersionMessage, VersionReply(1030));
    m_service->SetReply(kSensorStatusMessage, Reply(platform::hresult::kOk));
    m_service->SetReply(kCapabilitiesMessage, CapabilitiesReply({{7, 5}}));
    platform::testing::PinSystemTime(kNow);
  }
  void TearDown() override { platform::testing::UnpinSystemTime(); }

  static Ref<IStepCounter> GetDefault() { return platform::Await(StepCounter::GetDefaultAsync()); }

  std::vector<SentMessage> SentWithId(uint16_t messageId) const {
    std::vector<SentMessage> matching;
    for (SentMessage& message : m_service->Sent()) {
      if (message.messageId == messageId) matching.push_back(std::move(message));
    }
    return matching;
  }

  // The ids of the step counter's messages sent so far, in order.
  std::vector<uint16_t> StepMessagesSent() const {
    std::vector<uint16_t> ids;
    for (const SentMessage& message : m_service->Sent()) {
      if (message.messageId >= kCurrentReadingMessage && message.messageId <= kHistoryMessage) {
        ids.push_back(message.messageId);
      }
    }
    return ids;
  }

  std::shared_ptr<ScriptedService> m_service;
};

// The texts of the component's trace events (101 information, 103 error)
// written while it lives, in order.
class TracedTexts {
 public:
  TracedTexts() { m_session.EnableProvider(kProvider, 4, 0x8000000000000000ull, 0); }

  std::vector<std::u16string> Of(uint16_t eventId) const {
    std::vector<std::u16string> texts;
    for (const platform::TracedEvent& event : m_session.Events()) {
      if (event.descriptor.Id != eventId || event.items.size() != 4) continue;
      const std::vector<uint8_t>& text = event.items[3];
      std::u16string decoded;
      for (size_t i = 0; i + 1 < text.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
        if (unit == 0) break;
        decoded.push_back(unit);
      }
      texts.push_back(std::move(decoded));
    }
    return texts;
  }
  std::vector<std::u16string> Info() const { return Of(101); }
  std::vector<std::u16string> Errors() const { return Of(103); }

 private:
  static constexpr platform::Guid kProvider{
      0x6388C2BB, 0xC29C, 0x4FD3, {0xAF, 0x65, 0x75, 0x14, 0x8D, 0xBA, 0x9C, 0x15}};
  platform::TraceSession m_session;
};

}  // namespace Orvel::Kinet::Testing
