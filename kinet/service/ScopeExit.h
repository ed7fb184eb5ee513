// A clean-up that runs on every way out of a scope, exceptions included,
// unless dismissed first. For the link and the registry, which must leave
// nothing of a failed step behind without catching everything.
#pragma once

#include <utility>

namespace Orvel::Internal {

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F cleanup) : m_cleanup(std::move(cleanup)) {}
  ~ScopeExit() {
    if (m_armed) m_cleanup();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  void Dismiss() { m_armed = false; }

 private:
  F m_cleanup;
  bool m_armed = true;
};

}  // namespace Orvel::Internal
