#pragma once
// Stamps in shared images that the other process reads while this one
// raises them: a file's newest change, a block's ChangeStamp, a page's
// stamp. The format puts several of them at offsets that are not multiples
// of 8 (the header's newest change sits at 4), where std::atomic_ref may not
// be used; the same locked instructions are reached through the compiler's
// atomic built-ins, which accept any address. Mappings are page-aligned, so
// the header's stamp shares one 64-byte line; a stamp that crosses a line
// stays atomic on x86-64 (a locked split access), only slower.
#include <cstdint>

namespace trelun {

inline int64_t LoadSharedStamp(const uint8_t* field) {
  return __atomic_load_n(reinterpret_cast<const int64_t*>(field), __ATOMIC_ACQUIRE);
}

inline void StoreSharedStamp(uint8_t* field, int64_t stamp) {
  __atomic_store_n(reinterpret_cast<int64_t*>(field), stamp, __ATOMIC_RELEASE);
}

// Raises the stamp to `stamp` when that is higher, as one atomic maximum:
// writers that take no lock never lower each other's value.
inline void RaiseSharedStamp(uint8_t* field, int64_t stamp) {
  auto* word = reinterpret_cast<int64_t*>(field);
  int64_t seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  while (seen < stamp &&
         !__atomic_compare_exchange_n(word, &seen, stamp, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
  }
}

}  // namespace trelun
