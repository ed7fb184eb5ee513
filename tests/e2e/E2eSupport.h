// What the end-to-end tests share. They reach the component only as an app
// does: by runtime class name through the platform, which loads
// libOrvel.Kinet.so and asks its DllGetActivationFactory, and through the
// public headers. Behind the component's client library stands a scripted
// service whose replies the tests write byte by byte from the wire tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvel/kinet/Kinet.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Error.h"
#include "platform/Time.h"
#include "veskclient/testing/ScriptedService.h"

namespace KinetE2e {

namespace kinet = Orvel::Kinet;
using platform::DateTime;
using platform::HResult;
using platform::Ref;
using platform::TimeSpan;
using Vesk::Testing::ScriptedReply;
using Vesk::Testing::ScriptedService;

inline constexpr int64_t kSecond = platform::kTicksPerSecond;
inline constexpr int64_t kHour = 3600 * kSecond;
inline constexpr int64_t kDay = 24 * kHour;
// "Now" of every test: 2024-03-05 10:00:00.25 UTC.
inline constexpr int64_t kNow = 133'541'064'000'000'000 + 2'500'000;

// Message ids, from the wire tables.
inline constexpr uint16_t kVersionMessage = 3;
inline constexpr uint16_t kSensorStatusMessage = 4;
inline constexpr uint16_t kCapabilitiesMessage = 5;
inline constexpr uint16_t kSettingsMessage = 6;
inline constexpr uint16_t kStepCurrentMessage = 1001;
inline constexpr uint16_t kStepAtMessage = 1002;
inline constexpr uint16_t kStepHistoryMessage = 1003;
inline constexpr uint16_t kActivityCurrentMessage = 2001;
inline constexpr uint16_t kActivityAtMessage = 2002;
inline constexpr uint16_t kActivityHistoryMessage = 2003;
inline constexpr uint16_t kActivityChangedMessage = 16;
inline constexpr uint16_t kKnownPlacesV1Message = 3003;
inline constexpr uint16_t kKnownPlacesV2Message = 3013;
inline constexpr uint16_t kPlaceHistoryMessage = 3015;
inline constexpr uint16_t kTrackPointsV1Message = 3006;
inline constexpr uint16_t kTrackPointsV3Message = 3016;

inline constexpr HResult kNotFound = platform::MakeHResult(0x80070490);

// --- Hand-written bytes --------------------------------------------------------

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(size_t size) : m_data(size, 0) {}

  // Writes value little-endian at offset, growing the bytes as needed.
  template <class T>
  Bytes& Put(size_t offset, T value) {
    uint64_t bits;
    if constexpr (std::is_same_v<T, double>) {
      bits = std::bit_cast<uint64_t>(value);
    } else {
      bits = static_cast<uint64_t>(value);
    }
    if (m_data.size() < offset + sizeof(T)) m_data.resize(offset + sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) m_data[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    return *this;
  }

  const std::vector<uint8_t>& Data() const { return m_data; }
  std::vector<uint8_t> Take() && { return std::move(m_data); }

 private:
  std::vector<uint8_t> m_data;
};

// A block reply: each block is blockSize bytes, a 16-bit block number (from 1)
// and a 16-bit record count, then its records from byte 4, recordSize apart.
inline std::vector<uint8_t> Blocks(size_t blockSize, size_t recordSize, const std::vector<std::vector<Bytes>>& blocks) {
  std::vector<uint8_t> reply;
  for (size_t b = 0; b < blocks.size(); ++b) {
    Bytes block(blockSize);
    block.Put<uint16_t>(0, static_cast<uint16_t>(b + 1)).Put<uint16_t>(2, static_cast<uint16_t>(blocks[b].size()));
    std::vector<uint8_t> bytes = std::move(block).Take();
    for (size_t r = 0; r < blocks[b].size(); ++r) {
      const auto& record = blocks[b][r].Data();
      std::copy(record.begin(), record.end(), bytes.begin() + static_cast<ptrdiff_t>(4 + r * recordSize));
    }
    reply.insert(reply.end(), bytes.begin(), bytes.end());
  }
  return reply;
}

// Reply of message 3: the version and its text, ended by a NUL byte.
inline std::vector<uint8_t> VersionReply(uint32_t version, const std::string& text) {
  Bytes bytes;
  bytes.Put<uint32_t>(0, version);
  for (size_t i = 0; i < text.size(); ++i) bytes.Put<uint8_t>(4 + i, static_cast<uint8_t>(text[i]));
  bytes.Put<uint8_t>(4 + text.size(), 0);
  return std::move(bytes).Take();
}

// Reply of messages 5 and 6: 160 slots of (id, value) and the count at byte 1280.
inline std::vector<uint8_t> IdValueReply(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
  Bytes bytes(1282);
  size_t slot = 0;
  for (const auto& [id, value] : entries) {
    bytes.Put<uint32_t>(slot * 8, id).Put<uint32_t>(slot * 8 + 4, value);
    ++slot;
  }
  bytes.Put<uint16_t>(1280, static_cast<uint16_t>(slot));
  return std::move(bytes).Take();
}

inline ScriptedReply Reply(std::vector<uint8_t> payload, HResult status = platform::hresult::kOk) {
  ScriptedReply reply;
  reply.status = status;
  reply.payload = std::move(payload);
  return reply;
}
inline ScriptedReply Status(HResult status) { return Reply({}, status); }

inline int64_t ReadI64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes.at(offset + i)) << (8 * i);
  return static_cast<int64_t>(value);
}

// --- Reaching the component ------------------------------------------------------

template <class Statics>
Ref<Statics> GetStatics(const char16_t* runtimeClassName) {
  return platform::GetActivationFactory<Statics>(runtimeClassName);
}

inline Ref<kinet::IKinetHelperStatics> Helper() {
  return GetStatics<kinet::IKinetHelperStatics>(kinet::kKinetHelperClass);
}

template <class Monitor>
Ref<Monitor> GetDefault(const char16_t* runtimeClassName) {
  return platform::Await(GetStatics<kinet::IMonitorStatics<Monitor>>(runtimeClassName)->GetDefaultAsync());
}

// Waits for op and returns the failure that reaches the app: the HRESULT
// and message that GetResults throws. Also checks that the operation reports
// the same HRESULT through its status.
template <class T>
platform::ErrorInfo FailureOf(const Ref<platform::IAsyncOperation<T>>& op) {
  platform::WaitFor(op);
  EXPECT_EQ(op->Status(), platform::AsyncStatus::Error);
  try {
    op->GetResults();
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(op->ErrorCode(), error.Code());
    return {error.Code(), error.Message()};
  }
  return {};
}

// Checks that op fails with code and message (empty: none).
template <class T>
void ExpectFails(const Ref<platform::IAsyncOperation<T>>& op, HResult code, const std::u16string& message) {
  const platform::ErrorInfo error = FailureOf(op);
  EXPECT_EQ(error.code, code) << std::hex << error.code;
  EXPECT_EQ(std::u16string(error.message.View()), message) << error.message.ToUtf8();
}

// A scripted service behind the component and a pinned "now". The service
// answers the version query and accepts every sensor; tests add the rest.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::PinSystemTime(kNow);
    m_service = Vesk::Testing::UseScriptedService();
    m_service->SetReply(kSensorStatusMessage, Status(platform::hresult::kOk));
  }
  void TearDown() override { platform::testing::UnpinSystemTime(); }

  // Version below 1020: no capability list is asked for.
  void ServeVersion(uint32_t version) { m_service->SetReply(kVersionMessage, Reply(VersionReply(version, "e2e"))); }
  void ServeCapabilities(uint32_t version, std::initializer_list<std::pair<uint32_t, uint32_t>> capabilities) {
    ServeVersion(version);
    m_service->SetReply(kCapabilitiesMessage, Reply(IdValueReply(capabilities)));
  }

  // The payloads of the sent messages with this id, in order.
  std::vector<std::vector<uint8_t>> SentPayloads(uint16_t messageId) const {
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& sent : m_service->Sent()) {
      if (sent.messageId == messageId) payloads.push_back(sent.payload);
    }
    return payloads;
  }

  std::shared_ptr<ScriptedService> m_service;
};

}  // namespace KinetE2e
