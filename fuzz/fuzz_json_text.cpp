// JSON text: the check of object and array text, the JSON form that a text
// value is written in, and the plain text of a JSON scalar. Input: a flag
// byte (bit 0: literals allowed), then the text.
//
// Invariants:
//  - the JSON form of any text that has one, written inside an array, is
//    JSON the check accepts, and is as long as promised; written raw, a
//    quoted form is the same less its two quotes;
//  - a string written with escapes (control characters among them) unquotes
//    to the trimmed text again;
//  - the length that UnquoteJsonText promises without an output is enough
//    for what it writes, which is never longer than the text;
//  - a string the check accepts, in valid UTF-8, unquotes to valid UTF-8
//    (escapes decode to characters, never to surrogates), and that plain
//    text has a JSON form that keeps the invariants above.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_text_check.h"
#include "core/json/json_value_text.h"
#include "platform/utf.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

int32_t CheckWhole(const std::string& s, bool allow_literals) {
  return CheckJsonText(s.data(), static_cast<int32_t>(s.size()) - 1, allow_literals);
}

// The plain text of a JSON scalar, written into a buffer of the promised
// length (one byte more, so that an empty promise still has a buffer).
std::string Unquote(std::string_view text) {
  const auto n = static_cast<int32_t>(text.size());
  int32_t promised = -1;
  FUZZ_CHECK(UnquoteJsonText(text.data(), n, nullptr, &promised) == kOk);
  FUZZ_CHECK(promised >= 0, fuzz::PrintHex("text", text));
  std::vector<char> out(static_cast<size_t>(promised) + 1);
  int32_t written = -1;
  FUZZ_CHECK(UnquoteJsonText(text.data(), n, out.data(), &written) == kOk);
  FUZZ_CHECK(written >= 0 && written <= promised && written <= n, fuzz::PrintHex("text", text),
             std::fprintf(stderr, "  promised %d, written %d\n", promised, written));
  return std::string(out.data(), static_cast<size_t>(written));
}

void CheckValueForm(std::string_view text, bool allow_literals) {
  const auto n = static_cast<int32_t>(text.size());
  int32_t start = 0, end = 0, size = 0;
  JsonValueKind kind{};
  if (GetJsonValueLength(text.data(), n, &start, &end, &size, &kind, allow_literals) != kOk) return;
  FUZZ_CHECK(size >= 0, fuzz::PrintHex("text", text));
  std::string out(static_cast<size_t>(size) + 1, '\x7f');
  FUZZ_CHECK(WriteJsonValue(text.data(), out.data(), start, end, kind, false) == kOk);
  FUZZ_CHECK(out[static_cast<size_t>(size)] == '\0', fuzz::PrintHex("text", text),
             std::fprintf(stderr, "  kind %d, size %d\n", static_cast<int>(kind), size));
  out.resize(static_cast<size_t>(size));

  if (kind != JsonValueKind::kNumber && kind != JsonValueKind::kJson) {
    std::string raw(static_cast<size_t>(size) + 1, '\x7f');
    FUZZ_CHECK(WriteJsonValue(text.data(), raw.data(), start, end, kind, true) == kOk);
    FUZZ_CHECK(std::string_view(raw.c_str()) == std::string_view(out).substr(1, out.size() - 2),
               fuzz::PrintHex("text", text), fuzz::PrintHex("written", out), fuzz::PrintHex("raw", raw));
  }

  FUZZ_CHECK(CheckWhole("[" + out + "]", allow_literals) == 0, fuzz::PrintHex("text", text),
             fuzz::PrintHex("written", out), std::fprintf(stderr, "  kind %d\n", static_cast<int>(kind)));

  if (kind == JsonValueKind::kEscapedString) {
    const std::string plain = Unquote(out);
    const std::string_view trimmed = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1));
    FUZZ_CHECK(plain == trimmed, fuzz::PrintHex("text", text), fuzz::PrintHex("written", out),
               fuzz::PrintHex("unquoted", plain));
  }
}

// The text taken as the inside of one JSON string.
void CheckAcceptedString(std::string_view text, bool allow_literals) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (CheckWhole("[" + quoted + "]", allow_literals) != 0) return;
  const std::string plain = Unquote(quoted);
  if (platform::FindInvalidUtf8(text) == text.size()) {
    FUZZ_CHECK(platform::FindInvalidUtf8(plain) == plain.size(), fuzz::PrintHex("text", text),
               fuzz::PrintHex("unquoted", plain));
  }
  CheckValueForm(plain, allow_literals);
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
  (void)trelun::Unquote(text);
  trelun::CheckAcceptedString(text, allow_literals);
  return 0;
}
