#include "core/values/cell/number_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int RadixDigit(char c, int radix) {
  int v = -1;
  if (IsDigit(c)) v = c - '0';
  else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
  return v >= 0 && v < radix ? v : -1;
}

}  // namespace

int GetNumericKind(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t i = 0;
  if (!text.empty() && text[0] == '-') i = 1;
  const size_t start = i;
  int kind = kNumericInteger;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) continue;
    if (c == '.') {
      if (kind != kNumericInteger) return kNumericNone;
      kind = kNumericDecimal;
      continue;
    }
    if ((c == 'x' || c == 'X') && i == 1 && start == 0 && text[0] == '0') {
      kind = kNumericHexOrSize;
      continue;
    }
    if (HexDigit(c) >= 0) {
      if (kind == kNumericDecimal) return kNumericNone;
      kind = kNumericHexOrSize;
      continue;
    }
    const char u = Upper(c);
    if (u == 'K' || u == 'M' || u == 'G' || u == 'T') {
      const std::string_view rest = text.substr(i + 1);
      if (rest.empty() || rest == "B" || rest == "b") return kNumericHexOrSize;
    }
    return kNumericNone;
  }
  return kind;
}

uint64_t HexTextToInteger(std::string_view text) {
  uint64_t v = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) break;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

namespace {

// Digits in |radix| accumulated in exact integer arithmetic; a value above
// the limit stops the reading and gives the limit, with `saturated` set.
uint64_t ReadRadix(std::string_view text, int32_t radix, bool* saturated) {
  *saturated = false;
  const int64_t b = radix < 0 ? -static_cast<int64_t>(radix) : radix;
  if (b < 2 || b > 36) return 0;
  const uint64_t base = static_cast<uint64_t>(b);
  const uint64_t limit = radix < 0 ? INT64_MAX : UINT64_MAX;
  uint64_t v = 0;
  for (char c : text) {
    const int d = RadixDigit(c, static_cast<int>(b));
    if (d < 0) break;
    const uint64_t digit = static_cast<uint64_t>(d);
    if (v > (limit - digit) / base) {
      *saturated = true;
      return limit;
    }
    v = v * base + digit;
  }
  return v;
}

}  // namespace

int HexDigit(char c) { return RadixDigit(c, 16); }

uint64_t ReadRadixDigits(std::string_view text, int32_t radix) {
  bool saturated;
  return ReadRadix(text, radix, &saturated);
}

void TextToIntegerRadix(const char* text, int32_t radix, int64_t* out) {
  if (text == nullptr) return;
  std::string_view s(text);
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  bool saturated;
  const uint64_t v = ReadRadix(s, radix, &saturated);
  if (!negative) {
    *out = static_cast<int64_t>(v);
  } else if (saturated && radix < 0) {
    *out = INT64_MIN;  // a magnitude beyond the signed range
  } else {
    *out = static_cast<int64_t>(0 - v);
  }
}

int IntegerToTextRadix(int64_t value, int32_t radix, char* out) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const bool negative = value < 0 && radix < 0;
  const int64_t magnitude = radix < 0 ? -static_cast<int64_t>(radix) : radix;
  if (magnitude < 2 || magnitude > 36) return 0;
  const uint64_t b = static_cast<uint64_t>(magnitude);
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char reversed[64];
  int n = 0;
  do {
    reversed[n++] = kDigits[v % b];
    v /= b;
  } while (v != 0);
  int written = 0;
  if (negative) out[written++] = '-';
  while (n > 0) out[written++] = reversed[--n];
  return written;
}

int FormatBitLiteral(uint64_t value, int bits, char* out) {
  bits = bits < 0 ? 0 : (bits > 64 ? 64 : bits);
  out[0] = 'b';
  out[1] = '\'';
  for (int i = 0; i < bits; ++i) out[2 + i] = ((value >> (bits - 1 - i)) & 1) ? '1' : '0';
  out[bits + 2] = '\'';
  out[bits + 3] = '\0';
  return bits + 3;
}

int32_t BinaryToHex(const void* bytes, size_t count, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = kHex[p[i] >> 4];
    out[2 * i + 1] = kHex[p[i] & 15];
  }
  out[2 * count] = '\0';
  return kOk;
}

int32_t HexToBinary(std::string_view text, unsigned char* out, size_t max_bytes, size_t* count) {
  size_t written = 0;
  int high = -1;
  for (char c : text) {
    if (c == '\0' || written == max_bytes) break;
    if (IsBlank(c)) continue;
    const int d = HexDigit(c);
    if (d < 0) return kBadArgument;
    if (high < 0) {
      high = d;
    } else {
      out[written++] = static_cast<unsigned char>(high << 4 | d);
      high = -1;
    }
  }
  *count = written;
  return kOk;
}

int TrimFractionZeros(char* text) {
  char* point = std::strchr(text, '.');
  if (point == nullptr) return 1;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
  if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
  return 1;
}

int32_t GetMinNonZero(const int32_t* values, int count) {
  int first = 0;
  while (first < count && values[first] == 0) ++first;
  if (first == count) return 0;
  int32_t result = values[first];
  const int32_t last = values[count - 1];
  if (count - 1 > first && last != 0 && last < result) result = last;
  return result;
}

double TextToDouble(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), v);
  return v;
}

}  // namespace trelun
