// Writing and reading little-endian wire values at a byte offset, whatever
// the alignment. Every encoder of the library writes its fields through
// these; nothing casts a structure over a buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Vesk::Wire {

static_assert(std::endian::native == std::endian::little, "wire values are little-endian");

// REQUIRES: bytes holds at least offset + sizeof(T) bytes.
template <class T>
void StoreLE(uint8_t* bytes, size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(bytes + offset, &value, sizeof(T));
}

// REQUIRES: bytes holds at least offset + sizeof(T) bytes.
template <class T>
T LoadLE(const uint8_t* bytes, size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

}  // namespace Vesk::Wire
