// The count a LIMIT parameter's text gives (LimitCountOfText). Input: the
// text.
//
// Invariants:
//  - a text that counts gives a count of zero or more, and the count's own
//    digits, with blanks around them, give the same count;
//  - the text with a fraction of ".5" behind it never counts.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/sql/binder/limit_count_value.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int64_t count = -1;
  if (!trelun::LimitCountOfText(text, &count)) return 0;
  FUZZ_CHECK(count >= 0, trelun::fuzz::PrintHex("text", text));
  int64_t again = -1;
  const std::string digits = " " + std::to_string(count) + " ";
  FUZZ_CHECK(trelun::LimitCountOfText(digits, &again) && again == count, trelun::fuzz::PrintHex("text", text));
  const std::string half = std::to_string(count) + ".5";
  FUZZ_CHECK(!trelun::LimitCountOfText(half, &again), trelun::fuzz::PrintHex("text", text));
  return 0;
}
