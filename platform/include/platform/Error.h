// HRESULTs and the one platform exception type that carries them.
//
// Code inside tasks and interface implementations throws HResultError. The
// boundaries (an asynchronous operation's body, an exported C entry point)
// turn whatever was thrown into an ErrorInfo with CurrentErrorInfo(); no
// other code catches everything.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/String.h"

namespace platform {

using HResult = int32_t;

constexpr HResult MakeHResult(uint32_t bits) { return static_cast<HResult>(bits); }
constexpr bool Failed(HResult hr) { return hr < 0; }

namespace hresult {
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNotImplemented = MakeHResult(0x80004001);
inline constexpr HResult kNoInterface = MakeHResult(0x80004002);
inline constexpr HResult kPointer = MakeHResult(0x80004003);
inline constexpr HResult kFail = MakeHResult(0x80004005);
inline constexpr HResult kObjectClosed = MakeHResult(0x80000013);
inline constexpr HResult kIllegalMethodCall = MakeHResult(0x8000000E);
inline constexpr HResult kClassNotRegistered = MakeHResult(0x80040154);
inline constexpr HResult kDisconnected = MakeHResult(0x80010108);
inline constexpr HResult kServerUnavailable = MakeHResult(0x800706BA);
inline constexpr HResult kScriptThreadGone = MakeHResult(0x800A1393);
inline constexpr HResult kOutOfMemory = MakeHResult(0x8007000E);
inline constexpr HResult kInvalidArgument = MakeHResult(0x80070057);
inline constexpr HResult kCancelled = MakeHResult(0x800704C7);
inline constexpr HResult kModuleNotFound = MakeHResult(0x8007007E);
}  // namespace hresult

// The platform's exception: an HRESULT and, optionally, a message.
class HResultError : public std::exception {
 public:
  explicit HResultError(HResult code) : m_code(code) {}
  HResultError(HResult code, String message) : m_code(code), m_message(std::move(message)) {}

  HResult Code() const noexcept { return m_code; }
  // Empty when the failure carries no message.
  const String& Message() const noexcept { return m_message; }
  const char* what() const noexcept override;

 private:
  HResult m_code;
  String m_message;
  mutable std::string m_what;
};

// What reaches a waiter or a caller at a boundary.
struct ErrorInfo {
  HResult code = hresult::kOk;
  String message;
};

// Call only inside a catch block: maps the exception in flight to its
// HRESULT and message (std::bad_alloc -> E_OUTOFMEMORY, anything else that
// is not an HResultError -> E_FAIL).
ErrorInfo CurrentErrorInfo() noexcept;

[[noreturn]] inline void Throw(HResult code) { throw HResultError(code); }
[[noreturn]] inline void Throw(HResult code, String message) { throw HResultError(code, std::move(message)); }
inline void ThrowIfFailed(HResult code) {
  if (Failed(code)) Throw(code);
}

}  // namespace platform
