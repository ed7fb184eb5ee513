// A small deterministic generator (splitmix64): the same seed gives the same
// numbers with every compiler and standard library. Not thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vesk::Simulation {

class Random {
 public:
  explicit Random(uint64_t seed) : m_state(seed) {}

  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high]. REQUIRES: low <= high.
  int64_t Between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  // Uniform in [low, high).
  double Uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(Next() >> 11) / static_cast<double>(1ull << 53);
  }
  template <class T, size_t N>
  T Pick(const std::array<T, N>& items) {
    return items[Next() % N];
  }

 private:
  uint64_t m_state;
};

}  // namespace Vesk::Simulation
