#include "server/sql/functions/number_mask.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/value_text_form.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

// The longest text a VARCHAR value may bring to a mask.
constexpr size_t kMostMaskedText = 249;
// Significant digits of the exact expansion that RoundForFormat reads.
constexpr int kExpansionDigits = 64;

// A text in the work area: never longer than kMaskWorkSize - 1.
struct Work {
  char text[kMaskWorkSize];
  size_t size = 0;

  bool Append(char c) {
    if (size + 1 >= kMaskWorkSize) return false;
    text[size++] = c;
    return true;
  }
};

// Adds one unit in the last place of text[0..end): a '9' becomes '0' and
// carries, the point is skipped; a carry past the first digit inserts '1'
// (after a leading '-'). Returns the new end, or 0 when the text would pass
// the work area.
size_t CarryOne(char* text, size_t end, size_t room) {
  for (size_t i = end; i-- > 0;) {
    if (text[i] == '.') continue;
    if (text[i] == '-') break;
    if (text[i] != '9') {
      ++text[i];
      return end;
    }
    text[i] = '0';
  }
  if (end + 1 >= room) return 0;
  const size_t first = text[0] == '-' ? 1 : 0;
  std::memmove(text + first + 1, text + first, end - first);
  text[first] = '1';
  return end + 1;
}

// The value's text as the mask starts from; false for NULL.
bool StartText(const ValueCell& value, std::string_view mask, size_t point, Work& work) {
  if (value.type == ValueType::Double && point != std::string_view::npos) {
    const int places = static_cast<int>(mask.size() - point);
    const int n = std::snprintf(work.text, sizeof work.text, "%.*f", places, value.Double());
    if (n < 0 || static_cast<size_t>(n) >= sizeof work.text) return false;
    work.size = static_cast<size_t>(n);
    return true;
  }
  if (value.type == ValueType::Varchar) {
    const std::string_view text = TextOf(value);
    if (text.size() > kMostMaskedText) return false;
    if (!text.empty()) std::memcpy(work.text, text.data(), text.size());
    work.size = text.size();
    return true;
  }
  char plain[kValueTextSize];
  const int n = WriteValueText(value, plain);
  if (n < 0 || static_cast<size_t>(n) >= sizeof work.text) return false;
  std::memcpy(work.text, plain, static_cast<size_t>(n));
  work.size = static_cast<size_t>(n);
  return true;
}

// Step for a text with more places than the mask: cut and round.
bool CutToMask(Work& work, std::string_view after_point, size_t text_point) {
  size_t kept = 0;
  while (kept < after_point.size() && (after_point[kept] == '0' || after_point[kept] == '9')) ++kept;
  const size_t end = text_point + kept + 1;
  const bool up = end < work.size && work.text[end] >= '5';
  work.size = kept == 0 ? text_point : end;
  if (up) work.size = CarryOne(work.text, work.size, kMaskWorkSize);
  return work.size != 0;
}

// Step for a text with at most the mask's places: fill the places the mask
// asks for.
bool FillToMask(Work& work, std::string_view after_point, size_t text_point) {
  const bool had_point = text_point != std::string_view::npos;
  size_t visible = work.size;
  if (!had_point) {
    text_point = work.size;
    if (!work.Append('.')) return false;
  }
  const size_t old_end = work.size;
  for (size_t i = 0; i < after_point.size(); ++i) {
    const char c = after_point[i];
    if (c != '0' && c != '9') break;
    const size_t at = text_point + 1 + i;
    if (at + 1 >= kMaskWorkSize) return false;
    if (at >= old_end) {
      work.text[at] = '0';
      work.size = std::max(work.size, at + 1);
    }
    if (c == '0') visible = std::max(visible, at + 1);
  }
  work.size = had_point ? std::max(visible, old_end) : visible;
  return true;
}

}  // namespace

int32_t FormatNumberByPattern(const ValueCell& value, std::string_view mask, CTrelunBufferPool& pool,
                              ValueCell& result) {
  const size_t point = mask.find_first_of(".D");
  if (point != std::string_view::npos && mask.find_first_of(".D", point + 1) != std::string_view::npos) {
    return NullResult(result);
  }
  if (mask.size() >= kMaskWorkSize || value.type == ValueType::Null || value.type == ValueType::None) {
    return NullResult(result);
  }
  Work work;
  if (!StartText(value, mask, point, work)) return NullResult(result);
  const std::string_view text(work.text, work.size);
  const size_t text_point = text.find('.');
  if (point != std::string_view::npos && point > 0) {
    const std::string_view after_point = mask.substr(point + 1);
    const size_t text_places = text_point == std::string_view::npos ? 0 : work.size - text_point - 1;
    const bool ok = text_point != std::string_view::npos && text_places > after_point.size()
                        ? CutToMask(work, after_point, text_point)
                        : FillToMask(work, after_point, text_point);
    if (!ok) return NullResult(result);
  }
  return SetResultText(pool, std::string_view(work.text, work.size), IsBinaryArgument(value), result);
}

double RoundForFormat(double x, int32_t& places) {
  const bool negative = std::signbit(x);
  char text[kMaskWorkSize];
  const int n = std::snprintf(text, sizeof text, "%.*g", kExpansionDigits, std::fabs(x));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return x;
  std::string_view digits(text, static_cast<size_t>(n));
  const size_t e = digits.find('e');
  const std::string_view exponent = e == std::string_view::npos ? std::string_view() : digits.substr(e);
  digits = digits.substr(0, e);
  const size_t point = digits.find('.');
  const size_t have = point == std::string_view::npos ? 0 : digits.size() - point - 1;
  if (places < 0) places = 0;
  if (static_cast<size_t>(places) >= have) {
    places = static_cast<int32_t>(have);
    return x;
  }
  // Cut after `places` digits, carry when the first dropped digit is 5 or
  // more, and read the text back with its exponent.
  size_t end = point + (places == 0 ? 0 : static_cast<size_t>(places) + 1);
  const bool up = digits[point + static_cast<size_t>(places) + 1] >= '5';
  char rounded[kMaskWorkSize];
  std::memcpy(rounded, digits.data(), end);
  if (up) end = CarryOne(rounded, end, sizeof rounded);
  if (end == 0 || end + exponent.size() + 1 > sizeof rounded) return x;
  *AppendText(rounded + end, exponent) = '\0';
  const double value = std::strtod(rounded, nullptr);
  return negative ? -value : value;
}

}  // namespace trelun
