#include "server/sql/functions/math_functions.h"

#include <zlib.h>

#include <bit>
#include <cmath>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/function_results.h"

namespace trelun {
namespace {

// Sub-codes of the trigonometric code.
enum TrigSubCode : uint8_t { kSin = 20, kAsin, kCos, kAcos, kTan, kCot, kRadians, kDegrees };

constexpr double kPi = 3.141592653589793;

int32_t DoubleResult(double x, ValueCell& result) {
  if (!std::isfinite(x)) return NullResult(result);
  ReplaceValue(result, DoubleCell(x, ValueType::Double));
  return kOk;
}

}  // namespace

int32_t TrigBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  double x = 0;
  if (!ReadArgumentDouble(args[0], call.pool, x)) return NullResult(result);
  switch (call.sub_code) {
    case kSin: return DoubleResult(std::sin(x), result);
    case kAsin: return std::fabs(x) > 1 ? NullResult(result) : DoubleResult(std::asin(x), result);
    case kCos: return DoubleResult(std::cos(x), result);
    case kAcos: return std::fabs(x) > 1 ? NullResult(result) : DoubleResult(std::acos(x), result);
    case kTan: return DoubleResult(std::tan(x), result);
    case kCot: {
      const double t = std::tan(x);
      if (t == 0) {
        (void)NullResult(result);
        return kDoubleOutOfRange;
      }
      return DoubleResult(1 / t, result);
    }
    case kRadians: return DoubleResult(x / 180 * kPi, result);
    case kDegrees: return DoubleResult(x / kPi * 180, result);
    default: return kInvalidFunctionType;
  }
}

int32_t AtanBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  double y = 0;
  if (!ReadArgumentDouble(args[0], call.pool, y)) return NullResult(result);
  if (call.count < 2 || args[1].type == ValueType::AbsentOperand) return DoubleResult(std::atan(y), result);
  double x = 0;
  if (!ReadArgumentDouble(args[1], call.pool, x)) return NullResult(result);
  return DoubleResult(std::atan2(y, x), result);
}

int32_t BitCountBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t value = 0;
  if (args[0].type == ValueType::Bigint) {
    value = args[0].Bigint();  // an unsigned BIGINT keeps its 64-bit pattern
  } else if (!ReadArgumentInteger(args[0], call.pool, value)) {
    return NullResult(result);
  }
  ReplaceValue(result, IntCell(std::popcount(static_cast<uint64_t>(value))));
  return kOk;
}

int32_t Crc32Body(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText text;
  if (!ReadArgumentText(args[0], call.pool, text)) return NullResult(result);
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB a call; texts stay far below.
  crc = crc32(crc, reinterpret_cast<const Bytef*>(text.text.data()), static_cast<uInt>(text.text.size()));
  ReplaceValue(result, BigintCell(static_cast<int64_t>(crc)));
  return kOk;
}

}  // namespace trelun
