// JSON text: the check of object and array text, the JSON form that a text
// value is written in, and the plain text of a JSON scalar. Input: a flag
// byte (bit 0: literals allowed), then the text.
//
// Invariants:
//  - the JSON form of any text that has one, written inside an array, is
//    JSON the check accepts, and is as long as promised;
//  - a string written with escapes unquotes to the trimmed text again;
//  - the length that UnquoteJsonText promises without an output is enough
//    for what it writes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_text_check.h"
#include "core/json/json_value_text.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

int32_t CheckWhole(const std::string& s, bool allow_literals) {
  return CheckJsonText(s.data(), static_cast<int32_t>(s.size()) - 1, allow_literals);
}

void CheckValueForm(std::string_view text, bool allow_literals) {
  const auto n = static_cast<int32_t>(text.size());
  int32_t start = 0, end = 0, size = 0;
  JsonValueKind kind{};
  if (GetJsonValueLength(text.data(), n, &start, &end, &size, &kind, allow_literals) != 0) return;
  FUZZ_CHECK(size >= 0, fuzz::PrintHex("text", text));
  std::string out(static_cast<size_t>(size) + 1, '\x7f');
  FUZZ_CHECK(WriteJsonValue(text.data(), out.data(), start, end, kind, false) == 0);
  FUZZ_CHECK(out[static_cast<size_t>(size)] == '\0', fuzz::PrintHex("text", text),
             std::fprintf(stderr, "  kind %d, size %d\n", static_cast<int>(kind), size));
  out.resize(static_cast<size_t>(size));

  FUZZ_CHECK(CheckWhole("[" + out + "]", allow_literals) == 0, fuzz::PrintHex("text", text),
             fuzz::PrintHex("written", out), std::fprintf(stderr, "  kind %d\n", static_cast<int>(kind)));

  if (kind == JsonValueKind::kEscapedString) {
    std::string plain(out.size(), '\0');
    int32_t length = 0;
    UnquoteJsonText(out.data(), static_cast<int32_t>(out.size()), plain.data(), &length);
    plain.resize(static_cast<size_t>(length));
    const std::string_view trimmed = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1));
    FUZZ_CHECK(plain == trimmed, fuzz::PrintHex("text", text), fuzz::PrintHex("written", out),
               fuzz::PrintHex("unquoted", plain));
  }
}

void CheckUnquote(std::string_view text) {
  const auto n = static_cast<int32_t>(text.size());
  int32_t promised = 0;
  UnquoteJsonText(text.data(), n, nullptr, &promised);
  std::vector<char> out(static_cast<size_t>(promised) + 1);
  int32_t written = 0;
  UnquoteJsonText(text.data(), n, out.data(), &written);
  FUZZ_CHECK(written >= 0 && written <= promised, fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const bool allow_literals = input.Flag();
  const std::string_view text = input.Rest();
  if (!text.empty()) {
    (void)trelun::CheckJsonText(text.data(), static_cast<int32_t>(text.size()) - 1, allow_literals);
  }
  trelun::CheckValueForm(text, allow_literals);
  trelun::CheckUnquote(text);
  return 0;
}
