/*
 * Reads a hexadecimal literal both as a number and as a string of bytes. Both readings start from
 * the same digits, stripped of prefix and closing quote; the byte functions share one reader that
 * yields a byte per call, so comparing needs no buffer.
 */
#include "core/values/conversions/hex_literal.h"

#include "core/values/cell/cell_text.h"
#include "core/values/cell/number_text.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {

namespace {
constexpr size_t kPrefixLength = 2;  // 0x, 0X, X' or x'

// The literal's bytes one at a time, without a buffer.
class HexByteReader {
 public:
  explicit HexByteReader(const ValueCell& literal) : digits_(HexLiteralDigits(literal)) {
    // Cutting at the first character that is no hexadecimal digit lets Next shift and combine
    // digits without checking them again.
    size_t n = 0;
    while (n < digits_.size() && HexDigit(digits_[n]) >= 0) ++n;
    digits_ = digits_.substr(0, n);
    odd_ = n % 2 == 1;
  }

  size_t Remaining() const { return (digits_.size() + 1) / 2; }

  bool Next(unsigned char& byte) {
    if (digits_.empty()) return false;
    int high = 0;
    // Only the first byte can be short: 0xaaa has three digits, so it yields 0x0a from one digit
    // and then 0xaa from two.
    if (odd_) {
      odd_ = false;  // the leading zero nibble
    } else {
      high = HexDigit(digits_[0]);
      digits_.remove_prefix(1);
    }
    byte = static_cast<unsigned char>(high << 4 | HexDigit(digits_[0]));
    digits_.remove_prefix(1);
    return true;
  }

 private:
  std::string_view digits_;
  bool odd_ = false;
};

}  // namespace

std::string_view HexLiteralDigits(const ValueCell& literal) {
  std::string_view text = TextBeforeNul(literal);
  // Also guards the look at text[1] and leaves at least one character for the back() below.
  if (text.size() <= kPrefixLength) return {};
  const bool quoted = text[1] == '\'';
  text.remove_prefix(kPrefixLength);
  if (quoted && text.back() == '\'') text.remove_suffix(1);
  return text;
}

uint64_t HexLiteralValue(const ValueCell& literal) { return ReadRadixDigits(HexLiteralDigits(literal), 16); }

void HexLiteralToDecimal(const ValueCell& literal, ValueCell& decimal) {
  DecimalFromUnsignedBigint(HexLiteralValue(literal), decimal);
}

size_t HexLiteralBytes(const ValueCell& literal, unsigned char* out, size_t max_bytes) {
  HexByteReader reader(literal);
  size_t count = 0;
  while (count < max_bytes && reader.Next(out[count])) ++count;
  return count;
}

size_t HexLiteralByteCount(const ValueCell& literal) { return HexByteReader(literal).Remaining(); }

int CompareHexLiteralBytes(const ValueCell& a, const ValueCell& b) {
  HexByteReader left(a);
  HexByteReader right(b);
  unsigned char x = 0;
  unsigned char y = 0;
  for (;;) {
    const bool more_left = left.Next(x);
    const bool more_right = right.Next(y);
    // Reached with all earlier bytes equal, so the side that still has a byte is the greater:
    // 0x4142 sorts after 0x41, and two that end together are equal.
    if (!more_left || !more_right) return more_left ? 1 : more_right ? -1 : 0;
    if (x != y) return x < y ? -1 : 1;
  }
}

int CompareHexLiteralBytes(const ValueCell& literal, std::string_view bytes) {
  HexByteReader reader(literal);
  unsigned char x = 0;
  for (const char c : bytes) {
    if (!reader.Next(x)) return -1;
    const auto y = static_cast<unsigned char>(c);
    if (x != y) return x < y ? -1 : 1;
  }
  // All the raw bytes matched; a literal with bytes left over is the longer one and sorts after
  // them.
  return reader.Remaining() > 0 ? 1 : 0;
}

}  // namespace trelun
