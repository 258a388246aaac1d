#pragma once
// The arena pool behind a value-key map or data-id set: the statement's pool
// when the owner hands one over, else one the map creates (64 KiB blocks)
// and destroys with itself. Everything the map allocates comes from it, so
// dropping a statement's pool frees the map's memory at once.
#include <cstdint>
#include <new>

#include "core/memory/arena_pool.h"

namespace trelun {

class MapPool {
 public:
  static constexpr uint32_t kOwnBlockSize = 0x10000;

  MapPool() = default;
  ~MapPool() { DropOwn(); }
  MapPool(const MapPool&) = delete;
  MapPool& operator=(const MapPool&) = delete;

  // Serves from `pool` (not owned) from now on; a pool the map created is
  // destroyed first.
  void Borrow(CTrelunBufferPool* pool) {
    DropOwn();
    pool_ = pool;
  }

  // Creates an own pool when there is none yet; false without memory.
  bool Ensure() {
    if (pool_ != nullptr) return true;
    pool_ = new (std::nothrow) CTrelunBufferPool(kOwnBlockSize);
    owns_ = pool_ != nullptr;
    return pool_ != nullptr;
  }

  // Destroys an own pool (and with it everything allocated from it); a
  // borrowed pool is left alone.
  void DropOwn() {
    if (!owns_) return;
    delete pool_;
    pool_ = nullptr;
    owns_ = false;
  }

  // Borrows `pool` when given, else ensures an own one; false without
  // memory.
  bool UseOrCreate(CTrelunBufferPool* pool) {
    if (pool == nullptr) return Ensure();
    Borrow(pool);
    return true;
  }

  void* Alloc(uint32_t n) { return Ensure() ? pool_->Alloc(n) : nullptr; }
  void* AllocZero(uint64_t n) { return Ensure() ? pool_->AllocZero(n) : nullptr; }

  CTrelunBufferPool* Get() const { return pool_; }
  bool Owns() const { return owns_; }

 private:
  CTrelunBufferPool* pool_ = nullptr;
  bool owns_ = false;
};

}  // namespace trelun
