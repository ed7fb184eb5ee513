// What the fuzz targets share: a forward reader over the fuzzer's bytes, an
// independent little-endian loader for the oracles, a copy of a reply into a
// heap block of exactly its size (so that ASan sees the first byte past its
// end), and a check that stops the run with a message when an invariant
// fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace KinetFuzz {

// Aborts with the failed condition, so that libFuzzer keeps the input.
#define KINET_FUZZ_CHECK(condition)                                                          \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// Reads the fuzzer's bytes from the front; past the end every read gives
// zeros, so any input is a complete program.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  bool Empty() const { return m_offset >= m_size; }
  size_t Remaining() const { return m_offset < m_size ? m_size - m_offset : 0; }

  uint8_t U8() { return m_offset < m_size ? m_data[m_offset++] : 0; }
  // Little-endian. The low part is read in a statement of its own: the
  // operands of | are evaluated in no set order.
  uint16_t U16() {
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | (uint64_t{U32()} << 32);
  }

  // Up to count bytes (fewer at the end of the input).
  std::vector<uint8_t> Bytes(size_t count) {
    count = count < Remaining() ? count : Remaining();
    std::vector<uint8_t> bytes(m_data + m_offset, m_data + m_offset + count);
    m_offset += count;
    return bytes;
  }

  // Whatever is left.
  std::vector<uint8_t> Rest() { return Bytes(Remaining()); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_offset = 0;
};

// Little-endian value at offset, byte by byte: the oracles' own reading,
// independent of the component's loader.
template <class T>
T Le(const uint8_t* bytes, size_t offset) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
  return static_cast<T>(value);
}

// The reply as the link hands it out: one heap array of exactly size bytes
// under shared ownership, or null for an empty reply.
inline std::shared_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  std::shared_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), data, size);
  return copy;
}

}  // namespace KinetFuzz
