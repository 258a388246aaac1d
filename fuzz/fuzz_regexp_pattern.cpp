// REGEXP's matcher on any pattern bytes and any text: the shape checks
// before compiling, the compiler and the match. Input: a flag byte (bit 0:
// letter case counts), then the pattern and the text.
//
// Invariants:
//  - Use and Matches return, whatever the bytes (no crash, no stack or
//    memory exhaustion, no read outside the text under the sanitizers);
//  - a refusal says why;
//  - the kept pattern answers as a fresh compile of the same bytes does,
//    after another pattern was used in between;
//  - a match that counts letter case also matches when case is ignored.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/regexp_matcher.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const bool case_sensitive = input.Flag();
  const std::string_view pattern = input.Part();
  const std::string_view text = input.Rest();
  // The text lives in a buffer of its own length, so a read past it shows.
  const std::string held(text);

  RegexpMatcher matcher;
  char error[128] = {};
  if (!matcher.Use(pattern.data(), pattern.size(), case_sensitive, error, sizeof error)) {
    FUZZ_CHECK(error[0] != '\0', fuzz::PrintHex("pattern", pattern));
    return 0;
  }
  const bool matched = matcher.Matches(held.data(), held.size());

  RegexpMatcher other;
  FUZZ_CHECK(other.Use("x", 1, !case_sensitive, error, sizeof error), fuzz::PrintHex("pattern", pattern));
  FUZZ_CHECK(other.Use(pattern.data(), pattern.size(), case_sensitive, error, sizeof error),
             fuzz::PrintHex("pattern", pattern));
  FUZZ_CHECK(other.Matches(held.data(), held.size()) == matched, fuzz::PrintHex("pattern", pattern));

  // A backslash before an ordinary character is left undefined by the
  // standard, and the library reads some such escapes differently when it
  // folds case; so does a bracket range when it folds its ends: only
  // patterns without either must match folded as well.
  if (case_sensitive && matched && pattern.find('\\') == std::string_view::npos &&
      pattern.find('[') == std::string_view::npos) {
    RegexpMatcher folded;
    if (folded.Use(pattern.data(), pattern.size(), false, error, sizeof error)) {
      FUZZ_CHECK(folded.Matches(held.data(), held.size()), fuzz::PrintHex("pattern", pattern));
    }
  }
  return 0;
}
