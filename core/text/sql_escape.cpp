/*
 * Escapes a NUL-terminated string with backslashes in one pass that either writes the result or,
 * with a null output, only measures it. The returned length leaves out the NUL, so the buffer
 * needs one byte more, at most twice the source length plus one.
 */
#include "core/text/sql_escape.h"

namespace trelun {
namespace {

// The character written after the backslash, or 0 when the byte is copied.
char EscapeFor(char byte) {
  switch (byte) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\x1A': return 'Z';
    case '"': return '"';
    case '\'': return '\'';
    case '\\': return '\\';
    default: return 0;
  }
}

}  // namespace

size_t EscapeSqlString(const char* source, char* output) {
  size_t length = 0;
  for (const char* p = source; *p != '\0'; ++p) {
    const char escape = EscapeFor(*p);
    if (output != nullptr) {
      if (escape != 0) {
        output[length] = '\\';
        output[length + 1] = escape;
      } else {
        output[length] = *p;
      }
    }
    length += escape != 0 ? 2 : 1;
  }
  if (output != nullptr) output[length] = '\0';
  return length;
}

}  // namespace trelun
