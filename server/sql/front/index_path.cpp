/*
 * Passes a key's JSON path to the shared path reader and maps a type word to its key type code.
 */
#include "server/sql/front/index_path.h"

#include <algorithm>
#include <string_view>

#include "server/sql/front/clause_helpers.h"

namespace trelun {

int32_t ParseIndexPath(const DdlTokens& t, int32_t first, int32_t end, uint32_t& path) {
  // The cut to the token count lets a caller pass an end beyond the last word.
  return ParseJsonPath(t.Parser(), t.List(), first, std::min(end, t.Count()), path, true);
}

uint8_t PathKeyType(const DdlTokens& t, int32_t i) {
  for (std::string_view word : {"STRING", "CHAR", "VARCHAR", "CLOB", "TEXT"}) {
    if (t.Is(i, word)) return kPathKeyText;
  }
  if (t.Is(i, "INT")) return kPathKeyInt;
  if (t.Is(i, "BIGINT")) return kPathKeyBigint;
  for (std::string_view word : {"NUMBER", "DECIMAL", "NUMERIC"}) {
    if (t.Is(i, word)) return kPathKeyDecimal;
  }
  return 0;
}

}  // namespace trelun
