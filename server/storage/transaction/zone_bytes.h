#pragma once
// Access to the bytes of the rollback zone, which readers copy without a
// lock while writers may be overwriting them. Every access is atomic
// (relaxed, through std::atomic_ref on 4-byte words, so no 8-byte field of
// a 4-byte aligned image needs an alignment it lacks): a torn 64-bit value
// or a half-overwritten copy is possible and is caught by the reader's
// check after the copy, never undefined. The fences order a writer's claim
// of the space before its bytes, and a reader's copy before its re-check.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelun {

inline uint32_t ZoneLoad32(const uint8_t* field) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(field)))
      .load(std::memory_order_acquire);
}
inline void ZoneStore32(uint8_t* field, uint32_t value) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(field)).store(value, std::memory_order_release);
}
inline uint16_t ZoneLoad16(const uint8_t* field) {
  return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(field)))
      .load(std::memory_order_relaxed);
}
inline void ZoneStore16(uint8_t* field, uint16_t value) {
  std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(field)).store(value, std::memory_order_relaxed);
}
inline int64_t ZoneLoad64(const uint8_t* field) {
  uint64_t low = ZoneLoad32(field);
  uint64_t high = ZoneLoad32(field + 4);
  return static_cast<int64_t>(low | (high << 32));
}
inline void ZoneStore64(uint8_t* field, int64_t value) {
  ZoneStore32(field, static_cast<uint32_t>(value));
  ZoneStore32(field + 4, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

inline size_t BytesToWord(const uint8_t* p, size_t n) {
  size_t lead = (4 - (reinterpret_cast<uintptr_t>(p) & 3)) & 3;
  return lead < n ? lead : n;
}

// Copies n bytes out of the zone: 8-byte words where the source allows
// (a row is read out once per row fetched), each load atomic as above.
inline void ZoneCopyOut(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (size_t lead = BytesToWord(from, n); i < lead; ++i) {
    to[i] = std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(from + i)).load(std::memory_order_relaxed);
  }
  if (i + 4 <= n && (reinterpret_cast<uintptr_t>(from + i) & 7) != 0) {
    uint32_t word = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(from + i)))
                        .load(std::memory_order_relaxed);
    std::memcpy(to + i, &word, 4);
    i += 4;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word = std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(const_cast<uint8_t*>(from + i)))
                        .load(std::memory_order_relaxed);
    std::memcpy(to + i, &word, 8);
  }
  for (; i + 4 <= n; i += 4) {
    uint32_t word = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(from + i)))
                        .load(std::memory_order_relaxed);
    std::memcpy(to + i, &word, 4);
  }
  for (; i < n; ++i) to[i] = std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(from + i)).load(std::memory_order_relaxed);
}

// Copies n bytes into the zone.
inline void ZoneCopyIn(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (size_t lead = BytesToWord(to, n); i < lead; ++i) {
    std::atomic_ref<uint8_t>(to[i]).store(from[i], std::memory_order_relaxed);
  }
  for (; i + 4 <= n; i += 4) {
    uint32_t word;
    std::memcpy(&word, from + i, 4);
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(to + i)).store(word, std::memory_order_relaxed);
  }
  for (; i < n; ++i) std::atomic_ref<uint8_t>(to[i]).store(from[i], std::memory_order_relaxed);
}

// A writer's claim is published before the bytes it writes into the claim.
inline void ZoneClaimBeforeBytes() { std::atomic_thread_fence(std::memory_order_release); }
// A reader's copied bytes are read before the claim it checks again.
inline void ZoneBytesBeforeRecheck() { std::atomic_thread_fence(std::memory_order_acquire); }

}  // namespace trelun
