#pragma once
// Quoted literals of a client whose character set is not UTF-8 are turned
// into UTF-8, the text of the server, before the parser uses them. The
// character set comes from the client's collation number (the one-byte id
// of the MySQL protocol): gbk (28, 87), gb2312 (24, 86), gb18030 (248, 249)
// and latin1 (5, 8, 15, 31, 47-49, 94) are converted; UTF-8 collations
// (33, 45, 46, 83, 224 and any other), binary (63) pass unchanged.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "platform/charset.h"

namespace trelun {

// The token kind of a quoted string.
inline constexpr uint8_t kQuotedStringToken = 5;

// One token of a statement: its text, its length in bytes and its kind.
struct LiteralToken {
  const char* text;
  int32_t length;
  uint8_t kind;
};

// True and the character set when literals of this client need converting.
bool ClientLiteralCharset(uint8_t collation, platform::Charset* charset);

// Converts a quoted-string token that holds a byte of 0x80 or more; its new
// text (NUL-terminated) comes from `arena` and the token points there with
// its UTF-8 length. kOk (also when nothing needed converting),
// kCharsetConversionFailed when the text is not valid in the client's
// character set, kOutOfMemory when the arena gives no memory.
[[nodiscard]] int32_t ConvertLiteralCharset(uint8_t client_collation, LiteralToken* token, CTrelunBufferPool* arena);

// As ConvertLiteralCharset, for a literal a statement stores into a text
// column: a byte the client's set does not read stays as it was sent (it
// is never the start of valid UTF-8 there), so that the column's store
// refuses it with 1366 naming the column and row, or keeps '?' for it
// outside strict mode, as MySQL does. Never kCharsetConversionFailed.
[[nodiscard]] int32_t ConvertColumnLiteralCharset(uint8_t client_collation, LiteralToken* token,
                                                  CTrelunBufferPool* arena);

}  // namespace trelun
