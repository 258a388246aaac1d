/*
 * Checks UTF-8 text against the characters a set can hold, and rewrites or displays what does not
 * fit. RepertoireOfCharset first turns a set or collation number into a repertoire, which the
 * scanning and rewriting functions take. These share one walk: a run of ASCII is passed in bulk,
 * then one character is decoded and tested, until the text ends. An offset from
 * FindRepertoireMisfit can serve as the starting point for ShowIncorrectBytes.
 */
#include "core/text/column_charset.h"

#include <cstdio>
#include <cstring>

#include "platform/latin1.h"
#include "platform/utf.h"

namespace trelun {
namespace {

#include "core/text/gbk_repertoire_table.inc"

// One bit per code point, 64 to a word: U+4E01 is bit 1 of word 312. The range test comes first so
// that a higher code point never indexes past the 1024 words the plane takes.
bool InBitmap(const uint64_t* words, char32_t code_point) {
  return code_point <= 0xFFFF && ((words[code_point / 64] >> (code_point % 64)) & 1u) != 0;
}

// Whether a decoded character belongs to the repertoire.
bool Holds(CharsetRepertoire repertoire, char32_t code_point) {
  switch (repertoire) {
    case CharsetRepertoire::kGbk: return InBitmap(kGbkRepertoire, code_point);
    case CharsetRepertoire::kGb2312: return InBitmap(kGb2312Repertoire, code_point);
    case CharsetRepertoire::kBmp: return code_point <= 0xFFFF;
    case CharsetRepertoire::kAscii: return code_point < 0x80;
    case CharsetRepertoire::kLatin1: {
      unsigned char byte = 0;
      return platform::CodePointToLatin1(code_point, &byte);
    }
    case CharsetRepertoire::kUnicode:
    case CharsetRepertoire::kBytes: return true;
  }
  return true;
}

// Bytes of the valid character at the start of `text` that the repertoire
// holds; 0 for a misfit or invalid UTF-8.
size_t FittingCharacter(std::string_view text, CharsetRepertoire repertoire) {
  char32_t code_point = 0;
  const size_t length = platform::DecodeUtf8(text, &code_point);
  return length != 0 && Holds(repertoire, code_point) ? length : 0;
}

// The length of the leading run of ASCII bytes, eight at a time.
size_t AsciiRun(std::string_view text) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    // The mask picks the top bit of the eight bytes; when one is set, the byte loop below finds
    // which.
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

CharsetRepertoire RepertoireOfCharset(uint8_t charset) {
  switch (charset) {
    case 5: case 8: case 15: case 31: case 47: case 48: case 49: case 94: return CharsetRepertoire::kLatin1;
    case kAsciiCharsetId: case kAsciiBinCollationId: return CharsetRepertoire::kAscii;
    case 0: case kUtf8CharsetId: case 83: return CharsetRepertoire::kBmp;
    case kBinaryCharsetId: return CharsetRepertoire::kBytes;
    case kGbkCharsetId: case 87: return CharsetRepertoire::kGbk;
    case kGb2312CharsetId: case 86: return CharsetRepertoire::kGb2312;
    // utf8mb4 and gb18030 come here, and so does a number not listed above.
    default: return CharsetRepertoire::kUnicode;
  }
}

int32_t WidestCharacterBytes(uint8_t charset) {
  switch (charset) {
    case 5: case 8: case 15: case 31: case 47: case 48: case 49: case 94:  // latin1
    case kAsciiCharsetId: case kAsciiBinCollationId:                     // ascii
    case kBinaryCharsetId:
      return 1;
    case 24: case 28: case 86: case 87:  // gb2312, gbk
      return 2;
    case 45: case 46: case 224: case 248: case 249:  // utf8mb4, gb18030
      return 4;
    // 0 lands here, and so do unlisted numbers, although RepertoireOfCharset treats the latter as
    // kUnicode.
    default:  // utf8
      return 3;
  }
}

size_t FindRepertoireMisfit(std::string_view text, CharsetRepertoire repertoire) {
  // Needed before the walk, since FittingCharacter refuses invalid UTF-8 whatever the repertoire.
  if (repertoire == CharsetRepertoire::kBytes) return text.size();
  size_t at = AsciiRun(text);
  while (at < text.size()) {
    const size_t length = FittingCharacter(text.substr(at), repertoire);
    if (length == 0) return at;
    at += length;
    at += AsciiRun(text.substr(at));
  }
  return at;
}

size_t ReplaceRepertoireMisfits(std::string_view text, CharsetRepertoire repertoire, char* out) {
  size_t written = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = repertoire == CharsetRepertoire::kBytes ? text.size() - at : AsciiRun(text.substr(at));
    if (length == 0) length = FittingCharacter(text.substr(at), repertoire);
    if (length != 0) {
      std::memcpy(out + written, text.data() + at, length);
      written += length;
      at += length;
      continue;
    }
    // A valid character the set lacks is one '?'; a byte of no valid
    // character is one '?' each.
    char32_t code_point = 0;
    // A length here belongs to a valid character the set lacks: an emoji in a latin1 text is four
    // bytes but one '?', while four stray bytes become four.
    const size_t invalid = platform::DecodeUtf8(text.substr(at), &code_point);
    out[written++] = '?';
    at += invalid != 0 ? invalid : 1;
  }
  return written;
}

size_t EncodeSingleByteText(std::string_view text, CharsetRepertoire repertoire, char* out) {
  const bool single_byte = repertoire == CharsetRepertoire::kLatin1 || repertoire == CharsetRepertoire::kAscii;
  size_t written = 0;
  size_t at = 0;
  while (at < text.size()) {
    // Other repertoires take the whole rest as one run, so the loop ends at the break below.
    const size_t run = single_byte ? AsciiRun(text.substr(at)) : text.size() - at;
    std::memcpy(out + written, text.data() + at, run);
    written += run;
    at += run;
    // Without this, a text ending in ASCII would gain a '?' for the empty rest.
    if (at == text.size()) break;
    char32_t code_point = 0;
    const size_t length = platform::DecodeUtf8(text.substr(at), &code_point);
    unsigned char byte = '?';
    // é (two bytes, U+00E9) becomes the one byte 0xE9. On failure the '?' is set again, so nothing
    // the call may have left in byte gets written.
    if (length != 0 && repertoire == CharsetRepertoire::kLatin1 && !platform::CodePointToLatin1(code_point, &byte)) {
      byte = '?';
    }
    out[written++] = static_cast<char>(byte);
    at += length != 0 ? length : 1;
  }
  return written;
}

size_t ShowIncorrectBytes(std::string_view text, size_t at, char* out) {
  constexpr size_t kShownBytes = 6;
  size_t written = 0;
  size_t shown = 0;
  for (; at < text.size() && shown < kShownBytes; ++at, ++shown) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out[written++] = static_cast<char>(byte);
    } else {
      // Size 5 is four characters and the NUL; written does not count the NUL, so the next write
      // covers it.
      std::snprintf(out + written, 5, "\\x%02X", byte);
      written += 4;
    }
  }
  if (at < text.size()) {
    std::memcpy(out + written, "...", 3);
    written += 3;
  }
  out[written] = '\0';
  return written;
}

}  // namespace trelun
