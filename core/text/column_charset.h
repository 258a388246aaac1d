#pragma once
// What a text column's character set lets it keep. The server holds every
// text as UTF-8, whatever the column's set: the set decides which
// characters a column accepts (a latin1 column keeps no emoji, an ascii
// column no é, a utf8 column no character beyond U+FFFF, a gb2312 column
// no traditional 們), how many bytes a
// character of it counts for in a declared size, and nothing else. Clients
// read the text in their own result character set, so what a latin1 column
// keeps reads back as it was written.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun {

// The characters a column of a set can keep.
enum class CharsetRepertoire : uint8_t {
  kUnicode,  // utf8mb4, gb18030, and sets whose limits are not checked: valid UTF-8
  kBmp,      // utf8 (utf8mb3): valid UTF-8 up to U+FFFF
  kLatin1,   // MySQL's latin1 (cp1252 with its five gaps filled)
  kAscii,    // U+0000..U+007F
  kGbk,      // the characters gbk encodes (no euro sign, as MySQL's gbk)
  kGb2312,   // the characters gb2312 (EUC-CN) encodes
  kBytes,    // binary: any bytes, never checked
};

// Character-set and collation numbers of the MySQL protocol for the sets
// whose repertoire is checked (a set is numbered by its default collation).
inline constexpr uint8_t kLatin1CharsetId = 8;
inline constexpr uint8_t kAsciiCharsetId = 11;
inline constexpr uint8_t kAsciiBinCollationId = 65;
inline constexpr uint8_t kUtf8CharsetId = 33;
inline constexpr uint8_t kUtf8mb4CharsetId = 45;
inline constexpr uint8_t kBinaryCharsetId = 63;
inline constexpr uint8_t kGb2312CharsetId = 24;
inline constexpr uint8_t kGbkCharsetId = 28;
inline constexpr uint8_t kGb18030CharsetId = 248;

// The repertoire of a set or collation number: 0 (none named) is the
// server's default set, utf8; the sets whose limits are not checked keep
// any valid UTF-8.
CharsetRepertoire RepertoireOfCharset(uint8_t charset);

// Bytes of the widest character of a character set, by its set or collation
// number (0: the default, utf8): what one character counts for in the
// sizes MySQL declares (key lengths, the TEXT types).
int32_t WidestCharacterBytes(uint8_t charset);

// The offset of the first character of `text` (UTF-8) that the repertoire
// lacks, or of the first byte that starts no valid UTF-8 character;
// text.size() when every character fits. Nothing is read past the text.
size_t FindRepertoireMisfit(std::string_view text, CharsetRepertoire repertoire);

// Writes `text` into `out` (room for text.size() bytes) with every
// character the repertoire lacks, and every byte of invalid UTF-8, as one
// '?'; returns the bytes written, never more than text.size().
size_t ReplaceRepertoireMisfits(std::string_view text, CharsetRepertoire repertoire, char* out);

// Writes UTF-8 `text` into `out` (room for text.size() bytes) as the bytes
// of a one-byte set, latin1 or ascii (`repertoire`; any other writes the
// text as it is): every character the set lacks, and every byte of invalid
// UTF-8, as one '?', as a client of that set reads it. Returns the bytes
// written, never more than text.size().
size_t EncodeSingleByteText(std::string_view text, CharsetRepertoire repertoire, char* out);

// Room ShownIncorrectBytes needs: six bytes as \xHH and the "...".
inline constexpr size_t kShownIncorrectBytesRoom = 6 * 4 + 3 + 1;

// The bytes from `at` as MySQL's "Incorrect string value: '...'" shows
// them: at most six, a byte from 0x80 up (or a control byte) as \xHH, the
// others as they are, "..." when more bytes follow; NUL-terminated in
// `out` (kShownIncorrectBytesRoom bytes). Returns the length written.
size_t ShowIncorrectBytes(std::string_view text, size_t at, char* out);

}  // namespace trelun
