#pragma once
// The values of a prepared statement's parameters put into its freshly
// parsed document: each "?" operand becomes a frozen variable holding its
// value (frozen_variable.h), so binding types it, folding may fold it and
// every evaluator reads it as the constant it is for this execution.
#include <cstdint>
#include <span>

#include "core/values/cell/value_cell.h"

namespace trelun {

class CServiceBson;

// records: the parameter operands' arena offsets, in the order of the
// text; values: one per record. kOk, kBadArgument when the counts differ
// or a record is no parameter, kOutOfMemory without arena room.
[[nodiscard]] int32_t BindParameterValues(CServiceBson& arena, std::span<const uint32_t> records,
                                          std::span<const ValueCell> values);

// The same for a bound copy of the document whose parameters hold values
// of these types already: each value is written over the one its
// operand's stored list holds (a text placed anew in the arena), so that
// every copy binding made of the operand reads it. kBadArgument when a
// record is no frozen value of the value's type, kOutOfMemory without
// arena room for a text.
[[nodiscard]] int32_t RewriteParameterValues(CServiceBson& arena, std::span<const uint32_t> records,
                                             std::span<const ValueCell> values);

}  // namespace trelun
