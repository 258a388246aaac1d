#pragma once
// The one reader of quoted SQL text: where a quoted word ends, and what it
// says once its escapes are resolved. Every lexer of statement text (the
// server's word splitter, the MySQL session's statement splitter) uses it,
// so they always agree on where a literal stops.
#include <cstddef>
#include <cstdint>

namespace trelun {

// How a connection's quoted text is read.
struct QuoteRules {
  // A backslash escapes the next character (not under NO_BACKSLASH_ESCAPES).
  bool backslash_escapes = true;
  // gbk, gb2312, gb18030: a lead byte 0x81-0xFE takes the next byte with it
  // when that is a trail byte (0x40-0x7E, 0x80-0xFE), so a trail byte that
  // equals a backslash or a backquote is only a trail byte.
  bool double_byte = false;
};

bool IsDoubleByteCollation(uint8_t collation);
bool IsUtf8Collation(uint8_t collation);
QuoteRules QuoteRulesFor(uint32_t sql_mode, uint8_t collation);

struct QuotedSpan {
  size_t end = 0;        // index after the closing quote, or the size when unterminated
  bool closed = false;
  bool escaped = false;  // holds an escape or a doubled quote to resolve
};

// Reads the quoted word whose opening quote is text[open] (an apostrophe,
// double quote or backquote). With `doubled_quotes`, a quote written twice
// stays inside the word. A backslash escapes only inside apostrophes and
// double quotes. Never reads at or beyond `size`.
QuotedSpan ScanQuoted(const char* text, size_t size, size_t open, bool doubled_quotes, QuoteRules rules);

// Writes the word with its escapes resolved to `out` (room for n bytes) and
// gives the length written. The first and the last byte are kept as they
// are; between them a doubled opening quote gives one quote and, with
// backslash escapes, \0 \b \n \r \t \Z give their control bytes, \% and \_
// stay two characters (LIKE keeps them escaped), any other \c gives c.
size_t ResolveEscapes(const char* word, size_t n, char* out, QuoteRules rules);

// The byte a backslash escape `\c` stands for: \0 \b \n \r \t \Z their
// control bytes, any other c itself.
char EscapedByte(char c);

}  // namespace trelun
