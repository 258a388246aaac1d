/*
 * Reads and writes the text forms of numbers, names, string literals and statement openings. The
 * radix, hexadecimal and floating-point readers convert the leading part they understand and
 * ignore the rest, whereas the classifier and the name functions can refuse a text outright. One
 * digit lookup serves classification, radix reading and byte decoding, so a letter has the same
 * value in each. Size parsing first asks the classifier whether the digits are a number and then
 * applies the unit. No state is kept between calls, and several writers take no buffer size, so
 * the caller must provide enough room.
 */
#include "core/values/number_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/values/decimal_text.h"
#include "core/values/value_cell_ops.h"
#include "core/values/value_codes.h"

namespace trelun {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The letter's value is found first and then held against the radix: F is 15, valid in radix 16
// and -1 in radix 10.
int RadixDigit(char c, int radix) {
  int v = -1;
  if (IsDigit(c)) v = c - '0';
  else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
  return v >= 0 && v < radix ? v : -1;
}

// True when the parentheses of text[1 .. n-2] never close more than they
// opened.
bool BalancedInside(const char* text, size_t n) {
  int depth = 0;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (text[i] == '(') ++depth;
    // In "(a) union (b)" the first ")" takes the depth to -1: the outer characters are not a pair,
    // and removing them would break the statement.
    if (text[i] == ')' && --depth < 0) return false;
  }
  return true;
}

// Removes a trailing ";" and enclosing parentheses until nothing changes.
void StripStatement(char*& text, size_t& length) {
  bool changed = true;
  // Removing one layer can expose another: "(select 1;);" loses the outer semicolon and the
  // parentheses in the first pass and the inner semicolon in the second.
  while (changed && length > 0) {
    changed = false;
    if (text[length - 1] == ';') {
      text[--length] = '\0';
      changed = true;
    }
    if (length >= 2 && text[0] == '(' && text[length - 1] == ')' && BalancedInside(text, length)) {
      // The closing parenthesis is overwritten in the caller's buffer and the start moves past the
      // opening one, hence two decrements of the length.
      text[--length] = '\0';
      ++text;
      --length;
      while (length > 0 && IsBlank(text[0])) {
        ++text;
        --length;
      }
      while (length > 0 && IsBlank(text[length - 1])) text[--length] = '\0';
      changed = true;
    }
  }
}

}  // namespace

int32_t ParseStatementHead(char*& text, size_t& length, StatementHead& head) {
  head = StatementHead{};
  StripStatement(text, length);
  const char* p = text;
  const char* end = text + length;
  // Reads as NUL from the end on, so looking one or two characters ahead needs no bounds check. A
  // NUL inside the text ends the scan too.
  auto at = [&](const char* q) { return q < end ? *q : '\0'; };
  int n = 0;
  while (true) {
    const char c = at(p);
    if (c == '\0') break;
    if (c == '#' || (c == '-' && at(p + 1) == '-')) {
      while (at(p) != '\0' && at(p) != '\r' && at(p) != '\n') ++p;
      n = 0;
      continue;
    }
    if (c == '/' && at(p + 1) == '*') {
      if (at(p + 2) == '!') {
        const char* q = p + 3;
        while (IsBlank(at(q))) ++q;
        if (IsDigit(at(q))) {
          while (at(q) != '\0' && !IsBlank(at(q))) ++q;
        }
        head.comment_start = q;
        const char* close = q;
        while (at(close) != '\0' && !(at(close) == '*' && at(close + 1) == '/')) ++close;
        // Points past the closing mark, or at the end of the text when the comment is never
        // closed.
        head.comment_end = at(close) == '\0' ? end : close + 2;
        p = q;
        n = 0;
        continue;
      }
      const char* q = p + 2;
      while (at(q) != '\0' && !(at(q) == '*' && at(q + 1) == '/')) ++q;
      p = at(q) == '\0' ? end : q + 2;
      n = 0;
      continue;
    }
    if (IsLetter(c)) {
      // Keeps one place free for the NUL written after the loop.
      if (n == kStatementWordSize - 1) return kBadStatementWord;
      head.word[n++] = c;
      ++p;
      continue;
    }
    if (n > 0) {
      // The "*" lets "select*" end its word without a blank. The character that ends the word is
      // skipped, so after_word starts behind it.
      if (IsBlank(c) || c == ':' || c == '*') {
        head.after_word = p + 1;
        break;
      }
      return kBadStatementCharacter;
    }
    if (c == '(') {
      // Counts only those before the first word that stripping left in place: "(select 1) union
      // (select 2)" gives 1.
      ++head.parentheses;
    } else if (!IsBlank(c)) {
      return kBadStatementStart;
    }
    ++p;
  }
  head.word[n] = '\0';
  head.word_length = n;
  // The text ended together with the word, so after_word is where the scan stopped.
  if (head.after_word == nullptr) head.after_word = p;
  return kOk;
}

// `out` needs 65 bytes, for 64 characters and the NUL. Names that are too long are refused, not
// shortened. After kNameInvalid, `out` may hold a part of the name without a NUL.
int NormalizeIdentifier(const char* name, size_t length, char* out) {
  if (length == 0 || name == nullptr) return kNameInvalid;
  const char first = name[0];
  if (first == '"' || first == '`') {
    if (length < 3 || length > 65 || name[length - 1] != first) return kNameInvalid;
    const size_t inner = length - 2;
    // Backquotes fold to upper case and double quotes keep the case: `ab` gives AB, "ab" gives ab.
    for (size_t i = 0; i < inner; ++i) out[i] = first == '`' ? Upper(name[i + 1]) : name[i + 1];
    out[inner] = '\0';
    return kNameQuoted;
  }
  if (!IsLetter(first) && first != '_' && first != '#') return kNameInvalid;
  size_t n = 0;
  for (; n < length && name[n] != '\0'; ++n) {
    const char c = name[n];
    if (n == 64) return kNameInvalid;
    if (!IsLetter(c) && !IsDigit(c) && c != '#' && c != '$' && c != '_') return kNameInvalid;
    out[n] = Upper(c);
  }
  out[n] = '\0';
  return kNamePlain;
}

int ParseQuotedName(const char* name, size_t length, char* out, bool short_mode) {
  const size_t limit = short_mode ? 31 : 63;
  if (name == nullptr || length == 0) return kNameInvalid;
  const char first = name[0];
  if (first == '"' || first == '\'' || first == '`') {
    if (length < 3 || name[length - 1] != first) return kNameInvalid;
    // Unlike NormalizeIdentifier, a longer name is cut to the limit and still accepted.
    const size_t inner = std::min(length - 2, limit);
    const bool upper = short_mode && first == '`';
    for (size_t i = 0; i < inner; ++i) out[i] = upper ? Upper(name[i + 1]) : name[i + 1];
    out[inner] = '\0';
    return kNameQuoted;
  }
  // Words are names or keywords, both accepted; a word that begins with an
  // operator or punctuation character is neither.
  const auto c = static_cast<unsigned char>(first);
  // The byte is compared as unsigned because char may be signed, in which case no value would
  // reach 0x80.
  const bool word = IsLetter(first) || IsDigit(first) || first == '_' || first == '#' || first == '$' || c >= 0x80;
  if (!word) return kNameInvalid;
  size_t n = 0;
  // Only the first character of a plain word is checked; the others are copied as they are, with
  // their case.
  for (; n < length && n < limit && name[n] != '\0'; ++n) out[n] = name[n];
  out[n] = '\0';
  return kNamePlain;
}

int ParseStringLiteral(const char* literal, size_t length, ValueCell& cell) {
  if (length < 2 || literal[0] != '\'' || literal[length - 1] != '\'') return 0;
  // Two quotes go and one NUL comes: 'abc' has length 5 and needs 4 bytes, and the cell's length
  // counts that NUL. On a return of 0 the cell has not been touched.
  auto* copy = static_cast<char*>(std::malloc(length - 1));
  if (copy == nullptr) return 0;
  std::memcpy(copy, literal + 1, length - 2);
  copy[length - 2] = '\0';
  SetTextValue(cell, copy, static_cast<uint32_t>(length - 1));
  return 1;
}

int GetNumericKind(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t i = 0;
  if (!text.empty() && text[0] == '-') i = 1;
  const size_t start = i;
  // The kind starts as integer and is changed by what the loop meets, so a text with nothing after
  // the sign stays kNumericInteger.
  int kind = kNumericInteger;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) continue;
    if (c == '.') {
      if (kind != kNumericInteger) return kNumericNone;
      kind = kNumericDecimal;
      continue;
    }
    // The x counts only directly after a leading 0 without a sign.
    if ((c == 'x' || c == 'X') && i == 1 && start == 0 && text[0] == '0') {
      kind = kNumericHexOrSize;
      continue;
    }
    // Hexadecimal digits need no prefix, so 12AB qualifies, but they cannot follow a decimal
    // point: 1.5A is no number.
    if (HexDigit(c) >= 0) {
      if (kind == kNumericDecimal) return kNumericNone;
      kind = kNumericHexOrSize;
      continue;
    }
    const char u = Upper(c);
    if (u == 'K' || u == 'M' || u == 'G' || u == 'T') {
      const std::string_view rest = text.substr(i + 1);
      // A unit must end the text, alone or with one B: 10K and 10KB pass, 10KX does not.
      if (rest.empty() || rest == "B" || rest == "b") return kNumericHexOrSize;
    }
    return kNumericNone;
  }
  return kind;
}

int64_t ParseSizeValue(std::string_view text) {
  const size_t n = text.size();
  if (n == 0 || n > 62) return 0;
  auto multiplier_of = [](char c) -> int64_t {
    switch (Upper(c)) {
      case 'K': return int64_t{1} << 10;
      case 'M': return int64_t{1} << 20;
      case 'G': return int64_t{1} << 30;
      case 'T': return int64_t{1} << 40;
      default: return 0;
    }
  };
  auto number = [](std::string_view digits) -> int64_t {
    return GetNumericKind(digits) != kNumericNone ? TextToBigint(digits) : 0;
  };
  // A count that does not fit 64 bits is invalid.
  auto scaled = [&number](std::string_view digits, int64_t multiplier) -> int64_t {
    int64_t bytes = 0;
    // 8388607T still fits, while 8388608T is 2^23 * 2^40 = 2^63, one more than int64_t holds, and
    // gives 0.
    if (__builtin_mul_overflow(number(digits), multiplier == 0 ? 1 : multiplier, &bytes)) return 0;
    return bytes;
  };
  const char last = Upper(text[n - 1]);
  // B is both a unit letter and a hexadecimal digit. 10KB has a unit before it and gives 10 * 1024
  // = 10240; 1AB has none and is read whole as a number.
  if (last == 'B' && n > 2) {
    const int64_t m = multiplier_of(text[n - 2]);
    if (m != 0) return scaled(text.substr(0, n - 2), m);
    return number(text);
  }
  if (IsDigit(last)) return number(text);
  if (HexDigit(last) >= 0) return GetNumericKind(text) == kNumericHexOrSize ? number(text) : 0;
  return scaled(text.substr(0, n - 1), multiplier_of(last));
}

uint64_t HexTextToInteger(std::string_view text) {
  uint64_t v = 0;
  // Skips two prefix characters without looking at them, so the caller must pass text that has
  // them.
  for (size_t i = 2; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) break;
    // Beyond 16 digits the highest ones are shifted out, whereas ReadRadix stops at its limit.
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

namespace {

// Digits in |radix| accumulated in exact integer arithmetic; a value above
// the limit stops the reading and gives the limit, with `saturated` set.
uint64_t ReadRadix(std::string_view text, int32_t radix, bool* saturated) {
  *saturated = false;
  // Widened before the negation, since the smallest int32_t has no positive counterpart. The sign
  // of the radix only selects the signed range.
  const int64_t b = radix < 0 ? -static_cast<int64_t>(radix) : radix;
  if (b < 2 || b > 36) return 0;
  const uint64_t base = static_cast<uint64_t>(b);
  const uint64_t limit = radix < 0 ? INT64_MAX : UINT64_MAX;
  uint64_t v = 0;
  for (char c : text) {
    const int d = RadixDigit(c, static_cast<int>(b));
    if (d < 0) break;
    const uint64_t digit = static_cast<uint64_t>(d);
    // Tests v * base + digit against the limit without computing it, as that could overflow. In
    // base 10 with the unsigned limit, 1844674407370955161 may still take a 5 but not a 6.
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
  // A null text leaves `out` as it was.
  if (text == nullptr) return;
  std::string_view s(text);
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  bool saturated;
  const uint64_t v = ReadRadix(s, radix, &saturated);
  // A positive radix covers the full unsigned range, and `out` receives its bit pattern:
  // 18446744073709551615 comes out as -1.
  if (!negative) {
    *out = static_cast<int64_t>(v);
  } else if (saturated && radix < 0) {
    *out = INT64_MIN;  // a magnitude beyond the signed range
  } else {
    *out = static_cast<int64_t>(0 - v);
  }
}

// Returns the length and writes no NUL. `out` may need 65 characters: a minus and 64 binary digits
// for INT64_MIN with radix -2.
int IntegerToTextRadix(int64_t value, int32_t radix, char* out) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const bool negative = value < 0 && radix < 0;
  const int64_t magnitude = radix < 0 ? -static_cast<int64_t>(radix) : radix;
  if (magnitude < 2 || magnitude > 36) return 0;
  const uint64_t b = static_cast<uint64_t>(magnitude);
  // Negating as unsigned also works for INT64_MIN. With a positive radix a negative value shows
  // its bit pattern: -1 in radix 16 is sixteen F.
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char reversed[64];
  int n = 0;
  // Runs at least once so that 0 gives "0".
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
  // The clamp also keeps the shift below within 0 to 63. Value 5 with 4 bits gives b'0101' and
  // returns 7; `out` needs one byte more for the NUL.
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
  // `out` must hold 2 * count + 1 characters.
  out[2 * count] = '\0';
  return kOk;
}

int32_t HexToBinary(std::string_view text, unsigned char* out, size_t max_bytes, size_t* count) {
  size_t written = 0;
  int high = -1;
  for (char c : text) {
    // A full buffer ends the reading with success, so the characters after it are not checked.
    if (c == '\0' || written == max_bytes) break;
    if (IsBlank(c)) continue;
    const int d = HexDigit(c);
    // `count` is not set on this path, even though bytes may already have been written.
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
  // Without a point the zeros are significant: 100 must stay 100.
  if (point == nullptr) return 1;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
  // When the whole fraction was zeros the point goes as well: 2.000 becomes 2, and 1.500 becomes
  // 1.5.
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
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
  // Text that does not begin with a number leaves v at 0.
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), v);
  return v;
}

}  // namespace trelun
