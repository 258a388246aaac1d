#pragma once
// The copy of a row block that the server goes on changing, taken for its
// file only while no row change is inside the block (formats/
// block_change_guard.h). The cached flush and the memory save take their
// copies here, by the same tries.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <thread>

#include "formats/block_change_guard.h"

namespace trelun::storage_service {

// A row change is a few microseconds; a writer that does not leave within
// these tries (descheduled, or waiting for the disk) leaves the block to a
// later flush or save.
inline constexpr int32_t kWholeCopyTries = 200;
inline constexpr int32_t kTriesBeforeSleeping = 20;

// Copies `block` into `work` (the block's size): true once a copy was taken
// with no writer inside from its start to its end (when `guarded`; a block
// nobody can be changing is not asked) and `whole(work)` holds for it.
template <typename Whole>
bool CopyWhileNoWriterInside(std::byte* block, std::span<std::byte> work, bool guarded, Whole&& whole) {
  for (int32_t attempt = 0; attempt < kWholeCopyTries; ++attempt) {
    const uint32_t before = guarded ? formats::GuardBeforeCopy(block) : 0;
    if (formats::NoWriterInside(before)) {
      std::memcpy(work.data(), block, work.size());
      if ((!guarded || formats::CopyWasWhole(block, before)) && whole(work)) return true;
    }
    if (attempt < kTriesBeforeSleeping) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  return false;
}

}  // namespace trelun::storage_service
