#pragma once
// Loads and stores of fields that may sit at any byte offset (items of a
// document are packed without alignment).
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelun {

template <typename T>
T LoadUnaligned(const uint8_t* base, size_t offset) {
  T value;
  std::memcpy(&value, base + offset, sizeof value);
  return value;
}

template <typename T>
void StoreUnaligned(uint8_t* base, size_t offset, T value) {
  std::memcpy(base + offset, &value, sizeof value);
}

}  // namespace trelun
