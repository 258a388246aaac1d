#pragma once
// Backslash escaping of text that is placed inside a quoted SQL literal.

#include <cstddef>

namespace trelun {

// Copies the NUL-terminated source into `output` with backspace, tab,
// newline, carriage return, Ctrl-Z, both quotes and the backslash written as
// a backslash and a second character (\b \t \n \r \Z \" \' \\). The output is
// NUL-terminated and must hold twice the source length plus one byte; with a
// null output only the length is computed. Returns the escaped length
// without the NUL.
size_t EscapeSqlString(const char* source, char* output);

}  // namespace trelun
