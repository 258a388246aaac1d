#pragma once
// The names under which the maps tests (core/tests/maps) still make cells;
// every other test takes cells.h directly. Goes when they do too.
#include "core/tests/support/cells.h"

namespace trelun::testing {

inline ValueCell Dec(const char* text) { return DecimalCell(text); }
inline ValueCell TypeOnly(ValueType type) { return TypeOnlyCell(type); }

}  // namespace trelun::testing
