#pragma once
// A table named as [database .] table in the words of an administrative
// statement. A name must be whole: present, not empty, and without a NUL
// byte inside its quotes (which would cut it short and name another table).
#include <cstdint>

#include "server/sql/front/ddl_words.h"

namespace trelun {

// Word `at` as a whole name into `out`; a name of 64 bytes fills it,
// without its NUL.
[[nodiscard]] bool ReadWholeName(const DdlWords& w, int32_t at, char (&out)[64]);
// [database .] table from word `at`; `at` ends after it. `database` stays
// empty without a database.
[[nodiscard]] bool ReadQualifiedName(const DdlWords& w, int32_t& at, char (&database)[64], char (&table)[64]);

}  // namespace trelun
