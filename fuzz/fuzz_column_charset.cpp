// Texts on their way into a column of a character set, and to a client of
// a one-byte set (core/text/column_charset). Input: a repertoire byte, then
// the text (any bytes: a client may send anything).
//
// Invariants:
//  - the misfit found is within the text, and the text before it fits;
//  - a text that fits is written back unchanged; one that does not is
//    written no longer than it was, and what is written fits;
//  - a latin1 or ascii client's bytes are never more than the text's, and
//    an ascii client's are all ASCII;
//  - the shown bytes of a misfit end in a NUL within their room.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text/column_charset.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr CharsetRepertoire kRepertoires[] = {CharsetRepertoire::kUnicode, CharsetRepertoire::kBmp,
                                              CharsetRepertoire::kLatin1, CharsetRepertoire::kAscii,
                                              CharsetRepertoire::kBytes,   CharsetRepertoire::kGbk,
                                              CharsetRepertoire::kGb2312};

void CheckMisfit(std::string_view text, CharsetRepertoire repertoire) {
  const size_t misfit = FindRepertoireMisfit(text, repertoire);
  FUZZ_CHECK(misfit <= text.size(), fuzz::PrintHex("text", text));
  FUZZ_CHECK(FindRepertoireMisfit(text.substr(0, misfit), repertoire) == misfit, fuzz::PrintHex("text", text));
  std::string out(text.size() + 1, '\0');
  const size_t written = ReplaceRepertoireMisfits(text, repertoire, out.data());
  const std::string_view replaced(out.data(), written);
  FUZZ_CHECK(written <= text.size(), fuzz::PrintHex("text", text));
  FUZZ_CHECK(FindRepertoireMisfit(replaced, repertoire) == written, fuzz::PrintHex("text", text));
  if (misfit == text.size()) FUZZ_CHECK(replaced == text, fuzz::PrintHex("text", text));
  if (misfit < text.size()) {
    char shown[kShownIncorrectBytesRoom];
    std::memset(shown, 'x', sizeof shown);
    const size_t length = ShowIncorrectBytes(text, misfit, shown);
    FUZZ_CHECK(length < sizeof shown && shown[length] == '\0', fuzz::PrintHex("text", text));
  }
}

void CheckSingleByte(std::string_view text, CharsetRepertoire repertoire) {
  std::string out(text.size() + 1, '\0');
  const size_t written = EncodeSingleByteText(text, repertoire, out.data());
  FUZZ_CHECK(written <= text.size(), fuzz::PrintHex("text", text));
  if (repertoire == CharsetRepertoire::kAscii) {
    for (size_t i = 0; i < written; ++i) {
      FUZZ_CHECK(static_cast<unsigned char>(out[i]) < 0x80, fuzz::PrintHex("text", text));
    }
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const CharsetRepertoire repertoire = kRepertoires[input.Byte() % (sizeof kRepertoires / sizeof kRepertoires[0])];
  const std::string_view text = input.Rest();
  CheckMisfit(text, repertoire);
  CheckSingleByte(text, repertoire);
  return 0;
}
