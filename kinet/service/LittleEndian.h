// Reading and writing little-endian wire values at a byte offset, whatever
// the alignment. Every parser of a reply reads its fields through these, and
// every request payload is written through them.
// REQUIRES: offset + sizeof(T) <= the length of the buffer at bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace HIDMessage {

template <class T>
T LoadLE(const uint8_t* bytes, size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(std::endian::native == std::endian::little, "wire values are little-endian");
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

template <class T>
void StoreLE(uint8_t* bytes, size_t offset, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(std::endian::native == std::endian::little, "wire values are little-endian");
  std::memcpy(bytes + offset, &value, sizeof(T));
}

}  // namespace HIDMessage
