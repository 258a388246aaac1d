/*
 * Reads plain and dotted names, putting each part through the same whole-name check.
 */
#include "server/sql/ddl_parser/qualified_name.h"

#include <string_view>


namespace trelun {

bool ReadWholeName(const DdlWords& w, int32_t at, char (&out)[64]) {
  // The NUL test looks at the raw word, because the copied name would merely seem shorter.
  return w.Word(at).find('\0') == std::string_view::npos && w.ReadName(at, out) && out[0] != '\0';
}

bool ReadQualifiedName(const DdlWords& w, int32_t& at, char (&database)[64], char (&table)[64]) {
  if (w.IsChar(at + 1, '.')) {
    if (!ReadWholeName(w, at, database)) return false;
    // Moves on before the table is read, so a caller's error points at the table word.
    at += 2;
  }
  if (!ReadWholeName(w, at, table)) return false;
  ++at;
  return true;
}

}  // namespace trelun
