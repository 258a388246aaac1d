/*
 * Turns argument cells into text, integers or doubles for function bodies, and builds their
 * VARCHAR results in the pool. The readers return false when there is no value to use, which a
 * body can answer with NullResult. Results pass through StartResultText, whose overload for a call
 * checks the call's bound before the pool overload allocates; the SetResultText pair adds the
 * copying. An oversized result can come back as kOk with a null text pointer, so callers have to
 * look at the pointer and not just at the code.
 */
#include "server/sql/functions/argument_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/parse/function_words.h"
#include "core/dates/date_text.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/text_order_of.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/conversions/member_text.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"

namespace trelun {
namespace {

// MySQL's number of the warning a result above max_allowed_packet raises.
constexpr uint16_t kResultLargerThanPacketNumber = 1301;

constexpr int kMaxBitWidth = 64;
constexpr int kMaxFractionDigits = 6;

// A bit literal (b'101') is an integer whose scale is its bit count: its
// bytes, most significant first.
bool ReadBitLiteral(const ValueCell& v, ArgumentText& out) {
  // An Int goes through uint32_t so that a set top bit is not extended into the upper half. With
  // 12 bits the byte count is (12 + 7) / 8 = 2, and the loop shifts by 8 and then by 0.
  const uint64_t bits = v.type == ValueType::Int ? static_cast<uint32_t>(v.Int()) : static_cast<uint64_t>(v.Bigint());
  const int bytes = (v.scale + 7) / 8;
  for (int i = 0; i < bytes; ++i) out.scratch[i] = static_cast<char>(bits >> (8 * (bytes - 1 - i)));
  out.text = std::string_view(out.scratch, static_cast<size_t>(bytes));
  out.binary = true;
  return true;
}

bool ReadHexLiteral(const ValueCell& v, CTrelunBufferPool& pool, ArgumentText& out) {
  const size_t count = HexLiteralByteCount(v);
  char* place = out.scratch;
  if (count > sizeof out.scratch) {
    // Checked while the count is still a size_t, before the cast to 32 bits could cut it.
    if (count >= CTrelunBufferPool::kMaxRequest) return false;
    place = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(count)));
    if (place == nullptr) return false;
  }
  const size_t written = HexLiteralBytes(v, reinterpret_cast<unsigned char*>(place), count);
  out.text = std::string_view(place, written);
  out.binary = true;
  return true;
}

}  // namespace

// A bit literal has an integer type and gives false here; ReadBitLiteral sets the binary mark
// itself.
bool IsBinaryArgument(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Varchar: return TextOrderOf(cell) != TextOrder::kCollation;
    case ValueType::Blob:
    case ValueType::HexLiteral: return true;
    default: return false;
  }
}

// The text can point into the argument's own bytes, the pool or `out.scratch`, so `out` must stay
// in place while its text is used: a copied ArgumentText would still view the scratch of the first
// one. Member values and bit literals are picked out before the switch, which goes by type alone.
bool ReadArgumentText(const ValueCell& v, CTrelunBufferPool& pool, ArgumentText& out) {
  out.binary = IsBinaryArgument(v);
  if (IsMemberValue(v)) return ReadMemberText(v, out.scratch, sizeof out.scratch, &pool, &out.text);
  const bool integer = v.type == ValueType::Int || v.type == ValueType::Bigint;
  if (integer && v.scale > 0 && v.scale <= kMaxBitWidth) return ReadBitLiteral(v, out);
  switch (v.type) {
    case ValueType::Varchar: out.text = TextOf(v); return true;
    // A BLOB without a pointer reads as an empty text, whatever its length field says.
    case ValueType::Blob: out.text = std::string_view(v.Text(), v.Text() == nullptr ? 0 : v.length); return true;
    case ValueType::HexLiteral: return ReadHexLiteral(v, pool, out);
    case ValueType::DateTime: {
      // The scale is clamped to 0 to 6 fraction digits before it reaches the formatter.
      const auto digits = static_cast<int8_t>(std::clamp<int>(v.scale, 0, kMaxFractionDigits));
      out.text = std::string_view(out.scratch, static_cast<size_t>(DateTimeToText(v.Double(), out.scratch, digits)));
      return true;
    }
    default: {
      const int length = WriteValueText(v, out.scratch);
      if (length < 0) return false;
      out.text = std::string_view(out.scratch, static_cast<size_t>(length));
      return true;
    }
  }
}

bool ReadArgumentInteger(const ValueCell& cell, CTrelunBufferPool& pool, int64_t& out) {
  // A date or time is the number it spells (LEFT(s, TIME '00:00:02') takes 2).
  if (TemporalNumber(cell, out)) return true;
  // Integers are taken directly, because a double holds them exactly only up to 2^53. The types
  // that fall out of this switch go through ReadArgumentDouble.
  switch (cell.type) {
    case ValueType::Int: out = cell.Int(); return true;
    case ValueType::Bigint: out = cell.Bigint(); return true;
    case ValueType::Null:
    case ValueType::None:
    case ValueType::AbsentOperand: return false;
    default: break;
  }
  double x = 0;
  if (!ReadArgumentDouble(cell, pool, x) || x != x) return false;
  // As a double this constant rounds up to 2^63, one more than INT64_MAX. The comparisons
  // therefore include equality, and what reaches DoubleToInt64 lies strictly between -2^63 and
  // 2^63. NaN has been refused above, as it would fail both comparisons.
  constexpr double kLimit = 9223372036854775807.0;
  if (x >= kLimit) {
    out = INT64_MAX;
  } else if (x <= -kLimit) {
    out = INT64_MIN;
  } else {
    out = DoubleToInt64(x, true);
  }
  return true;
}

bool ReadArgumentDouble(const ValueCell& cell, CTrelunBufferPool& pool, double& out) {
  if (cell.type == ValueType::Null || cell.type == ValueType::None || cell.type == ValueType::AbsentOperand) {
    return false;
  }
  // A date or time is the number it spells: POW(DATE '2020-01-31', 1) is
  // 20200131, never a count of days.
  ValueCell temporal{};
  // `temporal` is declared outside the expression because `source` may refer to it during the
  // conversion below.
  const ValueCell& source = TemporalNumberCell(cell, temporal) ? temporal : cell;
  ValueCell number{};
  // A kOk conversion is not enough: the cell must really have become a Double before its value is
  // read.
  if (ConvertValueTo(source, &pool, ValueType::Double, number, true) != kOk || number.type != ValueType::Double) {
    return false;
  }
  out = number.Double();
  return true;
}

int32_t StartResultText(CTrelunBufferPool& pool, uint64_t size, bool binary, ValueCell& result, char*& text) {
  text = nullptr;
  // Refusing a size equal to the limit leaves room for the NUL: `size + 1` is at most kMaxRequest.
  if (size >= CTrelunBufferPool::kMaxRequest) {
    ReplaceValue(result, NullCell());
    return kOutOfMemory;
  }
  text = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(size + 1)));
  if (text == nullptr) {
    ReplaceValue(result, NullCell());
    return kOutOfMemory;
  }
  text[size] = '\0';
  ReplaceValue(result, NullCell());
  // The stored length counts the NUL, so a text of 3 bytes has length 4. Code that shortens the
  // text later has to keep that extra byte.
  result.SetStringRef(text, static_cast<uint32_t>(size + 1), binary ? kCollationBinary : 0);
  return kOk;
}

// A bound of 0 marks a call that is being folded, which then gets the fixed folding limit.
uint64_t ResultTextBound(const FunctionCall& call) {
  return call.largest_text != 0 ? call.largest_text : kLargestFoldedText;
}

int32_t OverlongResult(const FunctionCall& call, ValueCell& result) {
  // While folding, no warning is raised and `result` is left as it was.
  if (call.largest_text == 0) return kInvalidFunctionType;
  char name[32] = {};
  const char* word = FunctionWordText(call.code, call.sub_code);
  // The name is cut to 31 characters; the zeroed array supplies the ending NUL.
  for (size_t i = 0; i + 1 < sizeof name && word[i] != '\0'; ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  }
  RaiseCondition(ConditionLevel::kWarning, kResultLargerThanPacketNumber,
                 "Result of %s() was larger than max_allowed_packet (%llu) - truncated", name,
                 static_cast<unsigned long long>(call.largest_text));
  return NullResult(result);
}

int32_t StartResultText(const FunctionCall& call, uint64_t size, bool binary, ValueCell& result, char*& text) {
  text = nullptr;
  if (!FitsResultText(call, size)) return OverlongResult(call, result);
  return StartResultText(call.pool, size, binary, result, text);
}

int32_t SetResultText(const FunctionCall& call, std::string_view text, bool binary, ValueCell& result) {
  char* place = nullptr;
  const int32_t code = StartResultText(call, text.size(), binary, result, place);
  // `place` is null after a refusal or a failed allocation, and `result` is NULL or untouched
  // then. An empty view may have a null pointer, which memcpy must not be given.
  if (place != nullptr && !text.empty()) std::memcpy(place, text.data(), text.size());
  return code;
}

int32_t SetResultText(CTrelunBufferPool& pool, std::string_view text, bool binary, ValueCell& result) {
  char* place = nullptr;
  const int32_t code = StartResultText(pool, text.size(), binary, result, place);
  if (place != nullptr && !text.empty()) std::memcpy(place, text.data(), text.size());
  return code;
}

int32_t NullResult(ValueCell& result) {
  ReplaceValue(result, NullCell());
  return kOk;
}

}  // namespace trelun
