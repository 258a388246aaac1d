// Client character sets (platform/charset, platform/utf): what clients send
// in GBK, GB2312, GB18030, latin1, UTF-8 or UTF-16 converted to the
// server's UTF-8 and back. Input: a charset byte, an output room byte, then
// the text.
//
// Invariants:
//  - text that converts to UTF-8 gives valid UTF-8, and converting that
//    back gives the text again (for the character sets whose mapping is one
//    to one: UTF-8, binary, latin1, GB18030);
//  - UTF-8 that converts to a character set converts back to the same UTF-8;
//  - a conversion into a buffer that is too small wrote a prefix of the
//    whole result;
//  - a quoted literal of a client of the character set is the UTF-8 the
//    conversion gives;
//  - a literal bound for a column is that same UTF-8 when the text
//    converts; otherwise it is refused, or it is not valid UTF-8 from the
//    first byte the set does not read (the store refuses it there);
//  - UTF-8 -> UTF-16 -> UTF-8 and UTF-16 -> UTF-8 -> UTF-16 give the text
//    again.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/parse/literal_charset.h"
#include "platform/charset.h"
#include "platform/utf.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

using platform::Charset;
using platform::ConversionDirection;
using platform::TextResult;
using platform::TextStatus;

constexpr Charset kCharsets[] = {Charset::kUtf8,    Charset::kBinary,  Charset::kGbk,
                                 Charset::kGb2312,  Charset::kGb18030, Charset::kLatin1};
// A client collation number of each character set above.
constexpr uint8_t kCollations[] = {33, 63, 28, 24, 248, 8};

bool OneToOne(Charset c) {
  return c == Charset::kUtf8 || c == Charset::kBinary || c == Charset::kLatin1 || c == Charset::kGb18030;
}

bool IsUtf8(std::string_view s) { return platform::FindInvalidUtf8(s) == s.size(); }

void Show(Charset charset, std::string_view text) {
  std::fprintf(stderr, "  charset %s\n", platform::CharsetName(charset));
  fuzz::PrintHex("text", text);
}

void CheckToUtf8(Charset charset, std::string_view text) {
  std::string utf8;
  const TextResult to = platform::ConvertToUtf8(charset, text, &utf8);
  if (!to.ok()) {
    (void)platform::TextErrorMessage(charset, ConversionDirection::kToUtf8, to, text);
    return;
  }
  if (charset != Charset::kBinary) FUZZ_CHECK(IsUtf8(utf8), Show(charset, text), fuzz::PrintHex("utf-8", utf8));
  if (!OneToOne(charset)) return;
  std::string back;
  const bool encoded = platform::ConvertFromUtf8(charset, utf8, &back).ok();
  // The system's GB18030 table gives a few characters a two-byte and a
  // four-byte form (FE 51 and 95 32 90 31 are both U+20087) and writes the
  // two-byte one: what comes back must name the same characters.
  std::string again;
  const bool same = back == text || (charset == Charset::kGb18030 &&
                                     platform::ConvertToUtf8(charset, back, &again).ok() && again == utf8);
  FUZZ_CHECK(encoded && same, Show(charset, text), fuzz::PrintHex("utf-8", utf8), fuzz::PrintHex("back", back));
}

void CheckFromUtf8(Charset charset, std::string_view utf8) {
  if (!IsUtf8(utf8)) return;
  std::string encoded;
  const TextResult from = platform::ConvertFromUtf8(charset, utf8, &encoded);
  if (!from.ok()) {
    (void)platform::TextErrorMessage(charset, ConversionDirection::kFromUtf8, from, utf8);
    return;
  }
  std::string back;
  FUZZ_CHECK(platform::ConvertToUtf8(charset, encoded, &back).ok() && back == utf8, Show(charset, utf8),
             fuzz::PrintHex("encoded", encoded), fuzz::PrintHex("back", back));
}

void CheckSmallBuffer(Charset charset, std::string_view text, size_t room) {
  platform::CharsetConverter converter;
  if (converter.Open(charset, ConversionDirection::kToUtf8) != TextStatus::kOk) return;
  std::string whole;
  if (!converter.Convert(text, &whole).ok()) return;
  std::vector<char> out(room + 1);
  const TextResult part = converter.Convert(text, out.data(), room);
  if (part.status != TextStatus::kBufferTooSmall) return;
  FUZZ_CHECK(part.written <= room && part.written <= whole.size() &&
                 std::memcmp(out.data(), whole.data(), part.written) == 0,
             Show(charset, text), std::fprintf(stderr, "  room %zu, written %zu\n", room, part.written));
}

// A quoted literal of a client of that collation reaches the parser as the
// UTF-8 that the conversion gives, NUL-terminated.
void CheckLiteral(uint8_t collation, std::string_view text) {
  static CTrelunBufferPool arena;
  arena.Reset();
  LiteralToken token{text.data(), static_cast<int32_t>(text.size()), kQuotedStringToken};
  if (ConvertLiteralCharset(collation, &token, &arena) != 0 || token.text == text.data()) return;
  Charset charset;
  FUZZ_CHECK(ClientLiteralCharset(collation, &charset));
  std::string utf8;
  FUZZ_CHECK(platform::ConvertToUtf8(charset, text, &utf8).ok() &&
                 std::string_view(token.text, static_cast<size_t>(token.length)) == utf8 &&
                 token.text[token.length] == '\0',
             Show(charset, text));
}

void CheckColumnLiteral(uint8_t collation, std::string_view text) {
  static CTrelunBufferPool arena;
  arena.Reset();
  LiteralToken strict{text.data(), static_cast<int32_t>(text.size()), kQuotedStringToken};
  const bool converts = ConvertLiteralCharset(collation, &strict, &arena) == 0;
  LiteralToken token{text.data(), static_cast<int32_t>(text.size()), kQuotedStringToken};
  const int32_t rc = ConvertColumnLiteralCharset(collation, &token, &arena);
  const std::string_view got(token.text, static_cast<size_t>(token.length));
  if (converts) {
    FUZZ_CHECK(rc == 0 && got == std::string_view(strict.text, static_cast<size_t>(strict.length)),
               fuzz::PrintHex("text", text), fuzz::PrintHex("got", got));
    return;
  }
  if (rc != 0) return;
  Charset charset;
  FUZZ_CHECK(ClientLiteralCharset(collation, &charset));
  std::string prefix;
  const TextResult whole = platform::ConvertToUtf8(charset, text, &prefix);
  prefix.clear();
  FUZZ_CHECK(platform::ConvertToUtf8(charset, text.substr(0, whole.error_offset), &prefix).ok() &&
                 platform::FindInvalidUtf8(got) == prefix.size() && got.substr(0, prefix.size()) == prefix &&
                 token.text[token.length] == '\0',
             Show(charset, text), fuzz::PrintHex("got", got));
}

void CheckUtf16(std::string_view text) {
  if (IsUtf8(text)) {
    std::u16string utf16;
    std::string back;
    FUZZ_CHECK(platform::Utf8ToUtf16(text, &utf16).ok() && platform::Utf16ToUtf8(utf16, &back).ok() && back == text,
               fuzz::PrintHex("text", text));
  }
  std::u16string units(text.size() / 2, u'\0');
  std::memcpy(units.data(), text.data(), units.size() * 2);
  std::string utf8;
  if (!platform::Utf16ToUtf8(units, &utf8).ok()) return;
  std::u16string back;
  FUZZ_CHECK(IsUtf8(utf8) && platform::Utf8ToUtf16(utf8, &back).ok() && back == units, fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const size_t which = input.Byte() % (sizeof kCharsets / sizeof kCharsets[0]);
  const Charset charset = kCharsets[which];
  const size_t room = input.Byte();
  const std::string_view text = input.Rest();
  CheckToUtf8(charset, text);
  CheckFromUtf8(charset, text);
  CheckSmallBuffer(charset, text, room);
  CheckLiteral(kCollations[which], text);
  CheckColumnLiteral(kCollations[which], text);
  CheckUtf16(text);
  return 0;
}
