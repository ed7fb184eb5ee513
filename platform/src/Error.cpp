#include "platform/Error.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace platform {

// The text is built on first use; the lock keeps two threads that read the
// same rethrown exception from building it at once.
const char* HResultError::what() const noexcept {
  static std::mutex s_whatLock;
  std::lock_guard guard(s_whatLock);
  if (m_what.empty()) {
    try {
      char code[32];
      std::snprintf(code, sizeof(code), "HRESULT 0x%08X", static_cast<unsigned>(m_code));
      m_what = code;
      if (!m_message.Empty()) m_what += ": " + m_message.ToUtf8();
    } catch (const std::bad_alloc&) {
      return "HResultError";
    }
  }
  return m_what.c_str();
}

ErrorInfo CurrentErrorInfo() noexcept {
  std::exception_ptr current = std::current_exception();
  if (!current) return ErrorInfo{hresult::kFail, {}};
  try {
    std::rethrow_exception(current);
  } catch (const HResultError& error) {
    return ErrorInfo{error.Code(), error.Message()};
  } catch (const std::bad_alloc&) {
    return ErrorInfo{hresult::kOutOfMemory, {}};
  } catch (...) {
    return ErrorInfo{hresult::kFail, {}};
  }
}

}  // namespace platform
