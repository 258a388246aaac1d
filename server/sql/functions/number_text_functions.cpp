/*
 * Turns numbers into text, and hexadecimal text back into bytes. FORMAT runs in two steps:
 * PlainPlaces rounds the argument into plain digits, then Group copies them with commas. CONV, BIN
 * and OCT share RadixText, which reads the argument's text as an integer in one base and writes it
 * in another, while HEX of a number rounds straight into 64 bits without reading text. Numbers are
 * built in fixed stack buffers; HEX of a text and UNHEX, whose length depends on the argument,
 * write directly into the room StartResultText gives. An argument that cannot be read ends in
 * NullResult.
 */
#include "server/sql/functions/number_text_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/column_charset.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"
#include "core/values/decimal/decimal.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

constexpr int64_t kMostFormatPlaces = 30;
// Bases are compared by absolute value, since a negative one is valid too. Ten digits and 26
// letters give the 36 digit values.
constexpr int32_t kLargestRadix = 36;
constexpr int32_t kSmallestRadix = 2;
// The longest plain text of a DOUBLE with 30 places: 309 integer digits,
// a sign, a point and the places.
constexpr size_t kFormatWork = 352;
// 64 binary digits and a sign.
constexpr size_t kRadixWork = 72;

// The plain text of x with exactly `places` places into `out`; its length,
// or 0 when x is no number.
size_t PlainPlaces(const FunctionCall& call, const ValueCell& x, int places, char* out) {
  ValueCell decimal{};
  // These types go through DECIMAL so that digits beyond a DOUBLE's precision survive. If the
  // conversion or the rescale fails, control falls through to the DOUBLE path below.
  const bool exact = x.type == ValueType::Int || x.type == ValueType::Bigint || x.type == ValueType::Decimal;
  if (exact && ConvertValueTo(x, &call.pool, ValueType::Decimal, decimal, true) == kOk &&
      decimal.type == ValueType::Decimal) {
    // As many places as 36 digits hold; the rest are zeros written below.
    const int room = kDecimalMaxDigits - DecimalGetDigitCount(decimal) + std::max<int>(decimal.scale, 0);
    // The room is 36 less the integer digits: a value with 20 of them keeps 16 places, so a
    // request for 30 gets 14 zeros appended. The max with 0 stops a negative scale from being
    // asked for.
    const int kept = std::min(places, std::max(room, 0));
    ValueCell rounded{};
    if (DecimalRescale(decimal, rounded, static_cast<int8_t>(kept), true) == kOk) {
      const int length = WriteValueText(rounded, out);
      if (length > 0) {
        size_t end = static_cast<size_t>(length);
        // A value rescaled to 0 places has no point in its text, so one must come before the
        // zeros.
        if (kept == 0 && places > 0) out[end++] = '.';
        for (int i = kept; i < places; ++i) out[end++] = '0';
        return end;
      }
    }
  }
  double value = 0;
  if (!ReadArgumentDouble(x, call.pool, value) || !std::isfinite(value)) return 0;
  // Scaling by 10^places lets rint settle the half: with 0 places 2.5 becomes 2 and 3.5 becomes 4.
  // If the product overflows, as for 1e300 with 30 places, the value goes to snprintf as it is.
  const double unit = std::pow(10.0, places);
  const double scaled = value * unit;
  if (std::isfinite(scaled)) value = std::rint(scaled) / unit;
  const int length = std::snprintf(out, kFormatWork, "%.*f", places, value);
  // snprintf returns the length it wanted, so a result that reaches the buffer size was cut and
  // counts as a failure.
  return length > 0 && static_cast<size_t>(length) < kFormatWork ? static_cast<size_t>(length) : 0;
}

// Writes `plain` ("-1234.50") with a comma between groups of three integer
// digits; returns the bytes written.
size_t Group(std::string_view plain, char* out) {
  char* at = out;
  if (!plain.empty() && plain[0] == '-') {
    *at++ = '-';
    plain.remove_prefix(1);
  }
  // Without a point find gives npos, and min turns that into the text's size: the whole text is
  // then integer digits.
  const size_t point = std::min(plain.find('.'), plain.size());
  for (size_t i = 0; i < point; ++i) {
    // Groups are counted from the point leftwards: "1234" gets its comma before index 1, where
    // three digits remain. The test i > 0 keeps "123" from starting with one.
    if (i > 0 && (point - i) % 3 == 0) *at++ = ',';
    *at++ = plain[i];
  }
  return static_cast<size_t>(AppendText(at, plain.substr(point)) - out);
}

// The integer a text spells in base |radix|, with the digits up to the
// first character that is none.
bool ReadRadixArgument(const FunctionCall& call, const ValueCell& cell, int32_t radix, int64_t& value) {
  ArgumentText s;
  if (!ReadArgumentText(cell, call.pool, s)) return false;
  char digits[kRadixWork];
  std::string_view text = s.text;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  size_t n = 0;
  for (char c : text) {
    // A minus counts only as the first character kept; later it has no digit value and ends the
    // number.
    const bool sign = n == 0 && c == '-';
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    // In base 10 "12.5" stops at the point and reads as 12, and "1F" reads as 1; in base 16 "1F"
    // is read whole.
    if (!sign && (digit < 0 || digit >= (radix < 0 ? -radix : radix))) break;
    // Leaves one byte for the NUL that TextToIntegerRadix needs, so at most 71 characters are
    // read.
    if (n + 1 >= sizeof digits) break;
    digits[n++] = c;
  }
  digits[n] = '\0';
  value = 0;
  TextToIntegerRadix(digits, radix, &value);
  return true;
}

int32_t RadixText(const FunctionCall& call, const ValueCell& n, int32_t from, int32_t to, ValueCell& result) {
  const auto in_range = [](int32_t r) { return std::abs(r) >= kSmallestRadix && std::abs(r) <= kLargestRadix; };
  int64_t value = 0;
  // The bases are tested before the text is read, so the digit loop only sees a radix of 2 to 36
  // in absolute value. Bases 0, 1 and -1 are refused here.
  if (!in_range(from) || !in_range(to) || !ReadRadixArgument(call, n, from, value)) return NullResult(result);
  char text[kRadixWork];
  const int length = IntegerToTextRadix(value, to, text);
  return SetResultText(call, std::string_view(text, static_cast<size_t>(length)), false, result);
}

}  // namespace

int32_t FormatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t places = 0;
  if (args[0].type == ValueType::Null || !ReadArgumentInteger(args[1], call.pool, places)) return NullResult(result);
  // The clamp comes before the cast to int and bounds the text: 309 integer digits, sign, point
  // and 30 places are 341 characters, within kFormatWork.
  places = std::clamp<int64_t>(places, 0, kMostFormatPlaces);
  char plain[kFormatWork];
  const size_t length = PlainPlaces(call, args[0], static_cast<int>(places), plain);
  if (length == 0) return NullResult(result);
  // Commas add at most one character per three digits, so twice the plain size is ample.
  char grouped[kFormatWork * 2];
  return SetResultText(call, std::string_view(grouped, Group(std::string_view(plain, length), grouped)), false,
                       result);
}

int32_t ConvBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t from = 0;
  int64_t to = 0;
  // The upper limit is tested on the 64-bit values, before they are narrowed: 4294967306 cast to
  // int32_t would otherwise pass as base 10. The lower limit is left to RadixText.
  if (!ReadArgumentInteger(args[1], call.pool, from) || !ReadArgumentInteger(args[2], call.pool, to) ||
      std::abs(from) > kLargestRadix || std::abs(to) > kLargestRadix) {
    return NullResult(result);
  }
  return RadixText(call, args[0], static_cast<int32_t>(from), static_cast<int32_t>(to), result);
}

// The argument is read as decimal text, so 12.9 counts as 12 and gives 1100.
int32_t BinBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return RadixText(call, args[0], 10, 2, result);
}

int32_t OctBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return RadixText(call, args[0], 10, 8, result);
}

int32_t HexBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const ValueCell& x = args[0];
  const bool number = x.type == ValueType::Int || x.type == ValueType::Bigint || x.type == ValueType::Double ||
                      x.type == ValueType::Decimal;
  if (number) {
    int64_t value = 0;
    // Only these two types go through a DOUBLE; INT and BIGINT are read as integers below, because
    // a DOUBLE would lose the low bits of values beyond 2^53.
    if (x.type == ValueType::Double || x.type == ValueType::Decimal) {
      // A fraction rounds half away from zero into the 64 bits; at or
      // beyond the unsigned range, or at or below -2^63, every bit is set,
      // as MySQL writes it.
      double real = 0;
      if (!ReadArgumentDouble(x, call.pool, real)) return NullResult(result);
      constexpr double kBelowSigned = -9223372036854775808.0;
      constexpr double kUnsignedEnd = 18446744073709551616.0;
      if (real <= kBelowSigned || real >= kUnsignedEnd) {
        value = -1;
      } else {
        // The cast below truncates, so adding the half first rounds: 2.5 gives 3 and -2.5 gives
        // -3. Zero takes the -0.5 branch and still truncates to 0.
        const double rounded = real + (real > 0 ? 0.5 : -0.5);
        // From 2^63 up the value does not fit int64_t and a direct cast would be undefined, so it
        // passes through uint64_t, which keeps the bit pattern.
        value = rounded >= 9223372036854775808.0 ? static_cast<int64_t>(static_cast<uint64_t>(rounded))
                                                 : static_cast<int64_t>(rounded);
      }
    } else if (!ReadArgumentInteger(x, call.pool, value)) {
      return NullResult(result);
    }
    char text[kRadixWork];
    const int length = IntegerToTextRadix(value, 16, text);
    return SetResultText(call, std::string_view(text, static_cast<size_t>(length)), false, result);
  }
  ArgumentText s;
  if (!ReadArgumentText(x, call.pool, s)) return NullResult(result);
  // A latin1 or ascii column's text shows its bytes in that set.
  const CharsetRepertoire set = RepertoireOfCharset(call.argument_charset);
  if (call.argument_charset != 0 && (set == CharsetRepertoire::kLatin1 || set == CharsetRepertoire::kAscii) &&
      !s.text.empty()) {
    // The buffer has the size of the source text, so the conversion must not lengthen it. The
    // empty text is kept out above, so zero bytes are never requested.
    char* bytes = static_cast<char*>(call.pool.Alloc(static_cast<uint32_t>(s.text.size())));
    if (bytes == nullptr) return kOutOfMemory;
    s.text = std::string_view(bytes, EncodeSingleByteText(s.text, set, bytes));
  }
  char* text = nullptr;
  const int32_t code = StartResultText(call, uint64_t{s.text.size()} * 2, false, result, text);
  // Without a place to write, the code from StartResultText is the whole answer.
  if (text == nullptr) return code;
  // BinaryToHex writes a NUL after the digits: the result has room for it.
  const int32_t written = BinaryToHex(s.text.data(), s.text.size(), text);
  return written != kOk ? written : code;
}

int32_t UnhexBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  if (!ReadArgumentText(args[0], call.pool, s)) return NullResult(result);
  // The whole text is checked before room is taken, so the loops below can use HexDigit without
  // testing for -1.
  for (char c : s.text) {
    if (HexDigit(c) < 0) return NullResult(result);
  }
  // Rounds up for an odd count: "ABC" needs two bytes, 0A and BC.
  const size_t bytes = (s.text.size() + 1) / 2;
  char* text = nullptr;
  const int32_t code = StartResultText(call, bytes, true, result, text);
  if (text == nullptr) return code;
  // An odd count reads as if a 0 came first.
  size_t at = 0;
  size_t i = 0;
  // Taking the single digit first leaves an even number, so the pair loop never reads past the
  // end.
  if (s.text.size() % 2 == 1) text[at++] = static_cast<char>(HexDigit(s.text[i++]));
  for (; i < s.text.size(); i += 2) {
    text[at++] = static_cast<char>(HexDigit(s.text[i]) * 16 + HexDigit(s.text[i + 1]));
  }
  return code;
}

}  // namespace trelun
