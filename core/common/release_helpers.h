#pragma once
// Small helpers that release what a holder points at and clear the holder,
// so that a second release is harmless.
#include <cstdint>

namespace trelun {

// Calls the held object's Release() and clears the holder; nothing when the
// holder is empty.
template <typename Interface>
void ReleaseInterface(Interface*& holder) {
  if (holder == nullptr) return;
  Interface* held = holder;
  holder = nullptr;
  held->Release();
}

// The "no handle" value of a descriptor holder.
inline constexpr int kNoHandle = -1;

// Closes the descriptor and sets the holder to kNoHandle in any case. True
// when the close succeeded; false for an empty holder or a failed close.
bool CloseAndClearHandle(int& handle);

// A record of two 64-bit words.
struct Pair16 {
  uint64_t first;
  uint64_t second;
};
static_assert(sizeof(Pair16) == 16);

inline void InitPair16(Pair16& record) { record = Pair16{0, 0}; }

}  // namespace trelun
