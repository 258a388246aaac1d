#pragma once
// A value an ENUM or SET column does not hold as written: a text that names
// no member (a SET list with an element that is none), or an ENUM number
// past its last member. Strict mode refuses it (1265); otherwise MySQL keeps
// what it can: an ENUM the empty error value (0), a SET its known members.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

struct TableFieldInfo;

enum class MemberFit : uint8_t {
  kFits,      // a member, a NULL, or nothing to check: left as it is
  kReplaced,  // not a member: the cell holds what the column keeps, to warn of
  kRefused,   // not a member, in strict mode
};

[[nodiscard]] MemberFit FitValueToMemberColumn(const TableFieldInfo& column, ValueType column_type, bool strict,
                                               ValueCell& value);

}  // namespace trelun
