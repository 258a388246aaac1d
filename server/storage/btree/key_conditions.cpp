#include "server/storage/btree/key_conditions.h"

namespace trelun {

bool KeyKindHolds(uint8_t kind, int32_t sign_low, int32_t sign_high, bool* known) {
  *known = true;
  switch (kind) {
    case kKindEqual: return sign_low == 0;
    case kKindNotEqual: return sign_low != 0;
    case kKindGreater: return sign_low > 0;
    case kKindGreaterEqual: return sign_low >= 0;
    case kKindLess: return sign_low < 0;
    case kKindLessEqual: return sign_low <= 0;
    case kKindBetween: return sign_low >= 0 && sign_high <= 0;
    case kKindBetweenOpenLow: return sign_low > 0 && sign_high <= 0;
    case kKindBetweenOpenHigh: return sign_low >= 0 && sign_high < 0;
    case kKindBetweenOpen: return sign_low > 0 && sign_high < 0;
    default: *known = false; return false;
  }
}

}  // namespace trelun
