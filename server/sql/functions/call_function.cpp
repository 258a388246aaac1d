/*
 * Runs one function call: it first settles calls whose arguments are marker cells, then finds the
 * body by code and argument count, checks the few argument rules the table lookup leaves open, and
 * hands the body a FunctionCall context. Refusals return a code and leave `result` alone.
 */
#include "server/sql/functions/call_function.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/function_results.h"
#include "server/sql/functions/function_table.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

constexpr auto kSequenceMark = static_cast<ValueType>(51);

bool IsRowMarker(ValueType t) { return t == ValueType::ForeignRow || t == ValueType::NoRow; }

// The lock functions take a text name first, GET_LOCK a time-out second.
// The bodies read any name as text and refuse a NULL one themselves.
bool LockArgumentsMissing(uint8_t code, uint8_t count) {
  const uint8_t needed = code == function_code::kGetLock ? 2 : 1;
  return count < needed;
}

// The date-part code serves its sub-codes 1 to 15 with one argument and
// PERIOD_ADD (28) with two.
bool DatePartSubCodeWrong(uint8_t code, const FunctionArgList& call) {
  if (code != function_code::kDateParts) return false;
  if (call.count == 1) return call.sub_code < 1 || call.sub_code > 15;
  return call.sub_code != 28;
}


// A range test: it relies on the lock codes being consecutive, from kGetLock to kIsUsedLock.
bool IsLockCode(uint8_t code) { return code >= function_code::kGetLock && code <= function_code::kIsUsedLock; }

}  // namespace

bool MeasuresColumnBytes(uint8_t code) {
  return code == function_code::kLength || code == function_code::kBitLength || code == function_code::kHex ||
         code == function_code::kCharset || code == function_code::kCollation || code == function_code::kCoercibility;
}

int32_t CallFunction(CTrelunBufferPool& pool, SessionView* session, uint8_t code, const FunctionArgList& call,
                     const ValueCell* args, ValueCell& result, RandomState* random) {
  // A marked argument ends the call with kOk and an unchanged `result`. Aggregates are exempt and
  // go on to the checks below.
  if (!IsAggregateCode(code)) {
    for (uint8_t i = 0; i < call.count; ++i) {
      if (args[i].type == kSequenceMark) return kOk;
    }
  }
  // The first row marker among the arguments becomes the result, as a fresh cell carrying only the
  // type. This comes before the lookup, so it holds even for a code without a body.
  for (uint8_t i = 0; i < call.count; ++i) {
    if (IsRowMarker(args[i].type)) {
      ValueCell marker{};
      marker.type = args[i].type;
      ReplaceValue(result, marker);
      return kOk;
    }
  }
  const FunctionBody body = FindFunctionBody(code, call.count);
  if (body == nullptr || DatePartSubCodeWrong(code, call)) return kInvalidFunctionType;
  if (IsLockCode(code) && LockArgumentsMissing(code, call.count)) return kBadArgument;
  FunctionCall context{pool, session, code, call.sub_code, call.count, call.case_flag, random};
  // Without a session the default packet size is the bound.
  context.largest_text = session != nullptr ? session->LargestResultText() : kDefaultMaxAllowedPacket;
  // `call_flag` has two meanings, chosen by the code: an argument's character set for the
  // functions listed in MeasuresColumnBytes, a declared decimal for other functions. Aggregates
  // outside that list get neither field set.
  if (MeasuresColumnBytes(code)) {
    context.argument_charset = call.call_flag;
  } else if (!IsAggregateCode(code)) {
    context.declared_decimal = call.call_flag;
  }
  return body(context, args, result);
}

}  // namespace trelun
