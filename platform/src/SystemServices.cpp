/*
 * Supplies three built-in activatable classes: memory statics read from /proc, cgroup files and
 * resource limits, a URI factory that only checks and lower-cases the scheme, and a launcher that
 * passes a URI to the newest handler registered for its scheme. The static initializer
 * s_registered registers a factory lambda for each class before main runs. The memory-manager
 * lambda reads an atomic flag on every activation, so tests can make activation throw
 * kClassNotRegistered. Scheme handlers live in one process-wide, mutex-guarded map that
 * RegisterUriSchemeHandler and UnregisterUriSchemeHandler write and LaunchUriAsync reads.
 */
#include "platform/SystemServices.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Activation.h"

namespace platform {
namespace {

// ---- Windows.System.MemoryManager -----------------------------------------

std::atomic<bool> s_memoryManagerReachable{true};

// Accepts only a whole unsigned decimal once trailing newlines and spaces are trimmed, because
// from_chars must consume every remaining character. "4096\n" gives 4096. "max", "12k", " 5"
// (from_chars skips no leading space), an overflowing value and an empty string all give none.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Gives none when the file cannot be opened or has no first line to read; the returned line
// excludes its newline.
std::optional<std::string> ReadFirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return line;
}

// The memory limit of this process's cgroup: memory.max (v2) or
// memory.limit_in_bytes (v1); none when unlimited or unreadable.
std::optional<uint64_t> CgroupMemoryLimit() {
  // v1 reports "no limit" as a huge page-aligned number.
  constexpr uint64_t kV1Unlimited = 0x7FFFFFFFFFFFF000;
  // If /proc/self/cgroup cannot be opened, the loop reads no lines and the function returns none.
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroups, line)) {
    // "hierarchy-id:controllers:path"
    const size_t first = line.find(':');
    // With no first colon, npos is carried into second so the line is skipped; a line with only
    // one colon is skipped the same way.
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // The v2 entry is the one with hierarchy id 0 and an empty controller list, and its limit file
    // sits under /sys/fs/cgroup plus the path. An unlimited v2 group writes "max", which fails to
    // parse, so the scan goes on to the remaining lines instead of returning.
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      if (auto text = ReadFirstLine("/sys/fs/cgroup" + path + "/memory.max")) {
        if (auto limit = ParseNumber(*text)) return limit;
      }
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      if (auto text = ReadFirstLine("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes")) {
        // A v1 value at or above kV1Unlimited is treated as no limit, and the scan continues.
        if (auto limit = ParseNumber(*text); limit && *limit < kV1Unlimited) return limit;
      }
    }
  }
  return std::nullopt;
}

class MemoryManagerStatics final : public NonConstructibleFactory, public IMemoryManagerStatics {
 public:
  String GetRuntimeClassName() const override { return kMemoryManagerClass; }

  // Multiplies the second statm field, resident pages, by the page size: 2500 resident pages of
  // 4096 bytes give 10,240,000 bytes. A missing or malformed file throws kFail.
  uint64_t AppMemoryUsage() override {
    // "size resident shared text lib data dt", in pages.
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!(statm >> size >> resident)) Throw(hresult::kFail);
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  }

  // Falls back in order: the cgroup limit, then the soft RLIMIT_AS when it is finite, then
  // physical memory as page count times page size, so 2,000,000 pages of 4096 bytes give
  // 8,192,000,000 bytes.
  uint64_t AppMemoryUsageLimit() override {
    if (auto limit = CgroupMemoryLimit()) return *limit;
    rlimit addressSpace{};
    if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY) {
      return addressSpace.rlim_cur;
    }
    return static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  }
};

// ---- Windows.Foundation.Uri -----------------------------------------------

class Uri final : public IUri {
 public:
  // Holds the text exactly as given, plus the scheme that the factory has already lower-cased;
  // AbsoluteUri and SchemeName return these without further parsing.
  Uri(String text, String scheme) : m_text(std::move(text)), m_scheme(std::move(scheme)) {}
  String GetRuntimeClassName() const override { return kUriClass; }
  String AbsoluteUri() const override { return m_text; }
  String SchemeName() const override { return m_scheme; }

 private:
  String m_text;
  String m_scheme;
};

// Folds only ASCII A to Z; every other code unit, including non-ASCII letters, passes through
// unchanged.
char16_t ToLowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string LowerAscii(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) c = ToLowerAscii(c);
  return lower;
}

// The scheme: a letter, then letters, digits, '+', '-' or '.', up to the
// first ':'.
std::optional<std::u16string> SchemeOf(std::u16string_view text) {
  // colon == 0 rejects an empty scheme such as ":x". The first character must be a letter, and
  // later ones may also be digits, '+', '-' or '.'. So "HTTP:x" yields "http", while "1a:x" and "a
  // b:x" yield none.
  const size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    const char16_t c = ToLowerAscii(text[i]);
    const bool letter = c >= u'a' && c <= u'z';
    const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!letter && (i == 0 || !other)) return std::nullopt;
  }
  return LowerAscii(text.substr(0, colon));
}

class UriFactory final : public NonConstructibleFactory, public IUriFactory {
 public:
  String GetRuntimeClassName() const override { return kUriClass; }
  // Text without a valid scheme throws kInvalidArgument; otherwise the Uri keeps the original text
  // alongside the lower-cased scheme.
  Ref<IUri> CreateUri(const String& text) override {
    auto scheme = SchemeOf(text.View());
    if (!scheme) Throw(hresult::kInvalidArgument);
    return std::make_shared<Uri>(text, String(*scheme));
  }
};

// ---- Windows.System.Launcher ----------------------------------------------

class SchemeHandlers {
 public:
  // Null handlers are refused before the lock is taken. Tokens come from a counter that only
  // grows, starting at 1, so every registration gets its own entry, including a repeat
  // registration for the same scheme. The scheme is stored lower-cased.
  EventRegistrationToken Add(const String& scheme, UriSchemeHandler handler) {
    if (!handler) Throw(hresult::kPointer);
    std::lock_guard guard(m_lock);
    EventRegistrationToken token{++m_lastToken};
    m_handlers.emplace(token.value, Entry{LowerAscii(scheme.View()), std::move(handler)});
    return token;
  }

  // An unknown or already removed token is ignored without error.
  void Remove(EventRegistrationToken token) {
    UriSchemeHandler removed;  // released after the lock
    std::lock_guard guard(m_lock);
    auto it = m_handlers.find(token.value);
    if (it == m_handlers.end()) return;
    removed = std::move(it->second.handler);
    m_handlers.erase(it);
  }

  // The handler registered last for the scheme, or null.
  UriSchemeHandler Find(const String& scheme) const {
    std::lock_guard guard(m_lock);
    // Walking the map in reverse token order reaches the newest registration first. Stored schemes
    // are lower-cased and the comparison is exact, so only a lower-case argument can match; a Uri
    // from UriFactory supplies one.
    for (auto it = m_handlers.rbegin(); it != m_handlers.rend(); ++it) {
      // Returns a copy of the handler, so the caller can invoke it after the mutex is released.
      if (it->second.scheme == scheme.View()) return it->second.handler;
    }
    return {};
  }

 private:
  struct Entry {
    std::u16string scheme;
    UriSchemeHandler handler;
  };
  mutable std::mutex m_lock;
  int64_t m_lastToken = 0;
  std::map<int64_t, Entry> m_handlers;
};

// A function-local static, built on first use, so registrations made from other static
// initializers find it ready.
SchemeHandlers& TheSchemeHandlers() {
  static SchemeHandlers s_handlers;
  return s_handlers;
}

class LauncherStatics final : public NonConstructibleFactory, public ILauncherStatics {
 public:
  String GetRuntimeClassName() const override { return kLauncherClass; }
  // A null uri throws kPointer. With no handler for the scheme, the operation completes at once
  // with false. Otherwise the handler is copied into the async body, which calls it and reports
  // true, so unregistering after this call does not stop this launch.
  Ref<IAsyncOperation<bool>> LaunchUriAsync(const Ref<IUri>& uri) override {
    if (!uri) Throw(hresult::kPointer);
    UriSchemeHandler handler = TheSchemeHandlers().Find(uri->SchemeName());
    if (!handler) return CompletedOperation(false);
    return CreateAsyncOperation([handler = std::move(handler), uri] {
      handler(uri);
      return true;
    });
  }
};

// Runs while this file's statics are initialized and registers the three class factories. The
// memory-manager lambda checks the reachability flag each time the class is activated, not once at
// registration.
const bool s_registered = [] {
  RegisterBuiltInClass(kMemoryManagerClass, []() -> Ref<IActivationFactory> {
    if (!s_memoryManagerReachable.load(std::memory_order_acquire)) Throw(hresult::kClassNotRegistered);
    return std::make_shared<MemoryManagerStatics>();
  });
  RegisterBuiltInClass(kUriClass, [] { return std::make_shared<UriFactory>(); });
  RegisterBuiltInClass(kLauncherClass, [] { return std::make_shared<LauncherStatics>(); });
  return true;
}();

}  // namespace

// The returned token is the only way to remove the handler. The scheme's case does not matter,
// because Add lower-cases it.
EventRegistrationToken RegisterUriSchemeHandler(const String& scheme, UriSchemeHandler handler) {
  return TheSchemeHandlers().Add(scheme, std::move(handler));
}

void UnregisterUriSchemeHandler(EventRegistrationToken token) { TheSchemeHandlers().Remove(token); }

namespace testing {
// Clearing the flag makes later activations of the memory-manager class throw kClassNotRegistered;
// the release store pairs with the factory's acquire load.
void SetMemoryManagerReachable(bool reachable) { s_memoryManagerReachable.store(reachable, std::memory_order_release); }
}  // namespace testing

}  // namespace platform
