#include "server/system/sessions/login_slots.h"

namespace trelun {

bool LoginSlots::Take(int32_t limit, bool extra) {
  if (limit <= 0) {
    taken_.fetch_add(1, std::memory_order_acq_rel);
    return true;
  }
  const int64_t room = static_cast<int64_t>(limit) + (extra ? 1 : 0);
  int32_t now = taken_.load(std::memory_order_acquire);
  // Compared and raised in one step: two logins racing for the last slot
  // cannot both get it.
  while (now < room) {
    if (taken_.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void LoginSlots::Give() { taken_.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace trelun
