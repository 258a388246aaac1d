#pragma once
// A changed flag in a shared image that the persistence service reads
// while this process sets it.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace trelun {

inline void SetSharedFlag(std::byte* field) {
  std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(field)).store(1, std::memory_order_release);
}

}  // namespace trelun
