/*
 * Cuts the digits out of a hexadecimal literal in one place and derives its number, its DECIMAL
 * and its bytes from them.
 */
#include "core/values/hex_literal.h"

#include "core/values/cell_text.h"
#include "core/values/decimal_text.h"
#include "core/values/number_text.h"

namespace trelun {

namespace {
constexpr size_t kPrefixLength = 2;  // 0x, 0X, X' or x'
}  // namespace

std::string_view HexLiteralDigits(const ValueCell& literal) {
  std::string_view text = TextBeforeNul(literal);
  // A bare prefix yields no digits, and its number is then 0.
  if (text.size() <= kPrefixLength) return {};
  // Must be read before the prefix is removed.
  const bool quoted = text[1] == '\'';
  text.remove_prefix(kPrefixLength);
  // Only the quoted form can lose a character here.
  if (quoted && text.back() == '\'') text.remove_suffix(1);
  return text;
}

uint64_t HexLiteralValue(const ValueCell& literal) { return ReadRadixDigits(HexLiteralDigits(literal), 16); }

void HexLiteralToDecimal(const ValueCell& literal, ValueCell& decimal) {
  DecimalFromUnsignedBigint(HexLiteralValue(literal), decimal);
}

size_t HexLiteralBytes(const ValueCell& literal, unsigned char* out, size_t max_bytes) {
  size_t count = 0;
  if (HexToBinary(HexLiteralDigits(literal), out, max_bytes, &count) != 0) return 0;
  return count;
}

}  // namespace trelun
