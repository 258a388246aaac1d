#pragma once
// The locks a session holds through its guards, so that all of them can be
// left at once when the session's thread ends. The first 20 sit in a fixed
// array; deeper nesting links the guards themselves, so recording never
// allocates and never fails.
#include <cstdint>

namespace trelun {

class LockPair;
class CSessionCriticalPtr;

struct HeldLockTable {
  static constexpr int32_t kSlots = 20;

  LockPair* heldLocks[kSlots] = {};
  // Locks recorded, in the array and beyond it; also the index of the next
  // array entry while it is below kSlots and that entry is free.
  int32_t heldLockCount = 0;
  // Guards recorded beyond the array (or past a taken entry), innermost first.
  CSessionCriticalPtr* overflowTop = nullptr;
};

}  // namespace trelun
