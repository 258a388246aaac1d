/*
 * Finds the end of a quoted word and rewrites its content without escapes, both under one set of
 * rules built from the SQL mode and the collation. Scanning comes first and reports whether there
 * is anything to resolve; resolving then takes the whole word, quotes included. Both must get the
 * same rules, or they disagree about which bytes are escapes.
 */
#include "core/parse/quoted_text.h"

#include "core/text/sql_mode.h"

namespace trelun {
namespace {

bool IsLeadByte(char c) {
  const auto b = static_cast<uint8_t>(c);
  return b >= 0x81 && b <= 0xFE;
}

// A byte a lead byte takes as its trail: never a quote (both are below
// 0x40), so a lead byte before the closing quote leaves the quote closing.
bool IsTrailByte(char c) {
  // Through a plain char, which may be signed, bytes from 0x80 up could compare as negative.
  const auto b = static_cast<uint8_t>(c);
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

}  // namespace

char EscapedByte(char c) {
  switch (c) {
    case '0': return '\0';
    case 'b': return '\b';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'Z': return '\x1a';
    default: return c;
  }
}

bool IsDoubleByteCollation(uint8_t collation) {
  switch (collation) {
    case 24: case 86:    // gb2312
    case 28: case 87:    // gbk
    case 248: case 249:  // gb18030
      return true;
    default:
      return false;
  }
}

bool IsUtf8Collation(uint8_t collation) {
  switch (collation) {
    case 33: case 83:            // utf8
    case 45: case 46: case 224:  // utf8mb4
      return true;
    default:
      return false;
  }
}

QuoteRules QuoteRulesFor(uint32_t sql_mode, uint8_t collation) {
  QuoteRules rules;
  rules.backslash_escapes = (sql_mode & sql_mode::kNoBackslashEscapes) == 0;
  rules.double_byte = IsDoubleByteCollation(collation);
  return rules;
}

QuotedSpan ScanQuoted(const char* text, size_t size, size_t open, bool doubled_quotes, QuoteRules rules) {
  QuotedSpan span;
  const char quote = text[open];
  const bool backslash = rules.backslash_escapes && quote != '`';
  size_t i = open + 1;
  while (i < size) {
    const char c = text[i];
    // This test has to come before the backslash and quote tests: in gbk the pair 0xB5 0x5C is one
    // character, and its 0x5C read as a backslash would swallow the closing quote.
    if (rules.double_byte && IsLeadByte(c) && i + 1 < size && IsTrailByte(text[i + 1])) {
      i += 2;
      continue;
    }
    if (backslash && c == '\\') {
      span.escaped = true;
      i += 2;
      continue;
    }
    if (c == quote) {
      // With doubled quotes, 'it''s' (7 bytes, open 0) skips the pair at 3 and 4 and ends at 7;
      // without them it ends at 4.
      if (doubled_quotes && i + 1 < size && text[i + 1] == quote) {
        span.escaped = true;
        i += 2;
        continue;
      }
      span.end = i + 1;
      span.closed = true;
      return span;
    }
    ++i;
  }
  // A backslash as the last byte moves i to size + 1, so the end is set from size, not from i.
  span.end = size;
  return span;
}

// The write position never passes the read position, so the result is at most n bytes long and
// `out` may be `word` itself.
size_t ResolveEscapes(const char* word, size_t n, char* out, QuoteRules rules) {
  if (n < 2) {
    for (size_t i = 0; i < n; ++i) out[i] = word[i];
    return n;
  }
  const char quote = word[0];
  const bool backslash = rules.backslash_escapes && quote != '`';
  // A first byte that is no quote must not collapse pairs: xaxxb would lose an x.
  const bool doubling = quote == '\'' || quote == '"' || quote == '`';
  const size_t last = n - 1;
  size_t w = 0;
  out[w++] = quote;
  size_t i = 1;
  while (i < last) {
    const char c = word[i];
    if (rules.double_byte && IsLeadByte(c) && i + 1 < last && IsTrailByte(word[i + 1])) {
      out[w++] = c;
      out[w++] = word[i + 1];
      i += 2;
    } else if (backslash && c == '\\' && i + 1 < last) {
      // The bound i + 1 < last keeps the closing byte out of any escape, so a backslash just
      // before it is copied as it is.
      const char next = word[i + 1];
      if (next == '%' || next == '_') out[w++] = '\\';
      out[w++] = EscapedByte(next);
      i += 2;
    } else if (doubling && c == quote && i + 1 < last && word[i + 1] == quote) {
      out[w++] = quote;
      i += 2;
    } else {
      out[w++] = c;
      ++i;
    }
  }
  out[w++] = word[last];
  return w;
}

}  // namespace trelun
