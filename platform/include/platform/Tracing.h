// Event tracing: providers register, write events, and unregister; a trace
// session (opened by a test or a tool) enables providers at a level with
// match-any and match-all keywords and collects what they write.
//
// Enabling and disabling call the provider's enable callback; a provider that
// registers while a session has it enabled gets its enable callback from
// inside EventRegister. Callbacks run on the thread that enables, disables or
// registers. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  friend bool operator==(const Guid&, const Guid&) = default;
};

struct EventDescriptor {
  uint16_t Id = 0;
  uint8_t Version = 0;
  uint8_t Channel = 0;
  uint8_t Level = 0;
  uint8_t Opcode = 0;
  uint16_t Task = 0;
  uint64_t Keyword = 0;
  friend bool operator==(const EventDescriptor&, const EventDescriptor&) = default;
};

struct EventDataDescriptor {
  const void* Ptr = nullptr;
  uint32_t Size = 0;
};

inline constexpr uint32_t kControlCodeDisable = 0;
inline constexpr uint32_t kControlCodeEnable = 1;
inline constexpr uint32_t kControlCodeCaptureState = 2;

using EnableCallback = void (*)(const Guid* sourceId, uint32_t controlCode, uint8_t level, uint64_t matchAnyKeyword,
                                uint64_t matchAllKeyword, const void* filterData, void* callbackContext);

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidParameter = 87;

// Win32-style status codes (0 for success).
uint32_t EventRegister(const Guid& providerId, EnableCallback callback, void* callbackContext,
                       uint64_t* registrationHandle);
uint32_t EventWrite(uint64_t registrationHandle, const EventDescriptor* descriptor, uint32_t dataCount,
                    const EventDataDescriptor* data);
uint32_t EventUnregister(uint64_t registrationHandle);

// One written event as a session received it.
struct TracedEvent {
  Guid provider;
  EventDescriptor descriptor;
  std::vector<std::vector<uint8_t>> items;  // the data items, in order
};

// A trace listener. Closing it (or destroying it) disables what it enabled.
class TraceSession {
 public:
  TraceSession();
  ~TraceSession();
  TraceSession(const TraceSession&) = delete;
  TraceSession& operator=(const TraceSession&) = delete;

  void EnableProvider(const Guid& provider, uint8_t level, uint64_t matchAnyKeyword, uint64_t matchAllKeyword);
  void DisableProvider(const Guid& provider);

  // Events written while enabled that pass the level and keywords.
  std::vector<TracedEvent> Events() const;
  void ClearEvents();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace platform
