#include "server/system/sessions/lock_wait_services.h"

#include "platform/clock.h"

namespace trelun {

void LockWaitServices::Sleep(uint32_t ms) const {
  if (sleep != nullptr) {
    sleep(ms);
  } else {
    platform::SleepMs(ms);
  }
}

}  // namespace trelun
