#include "server/sql/front/long_hint_name.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/table_slots.h"

namespace trelun {

int32_t ReadLongHintName(ServerSqlParser& parser, const TokenList& tokens, int32_t i, uint8_t table_number,
                         char (&out)[64]) {
  const int32_t n = tokens.lengths[i];
  std::string whole(static_cast<size_t>(n) + 1, '\0');
  if (n <= 0 || parser.GetNameToken(tokens.words[i], n, whole.data(), n) == 0) return kInvalidForceIndex;
  const bool numbered = table_number > 0 && table_number <= parser.tableCount;
  const ObjectInfo* table = numbered ? parser.tableSlots[table_number - 1].object : nullptr;
  if (table == nullptr) {
    std::memcpy(out, whole.data(), sizeof out);
    return kOk;
  }
  const int table_length = static_cast<int>(strnlen(table->m_sObjectName, sizeof table->m_sObjectName));
  std::snprintf(parser.messageArgument, ServerSqlParser::kMessageArgumentSize, "'%s' doesn't exist in table '%.*s'",
                whole.c_str(), table_length, table->m_sObjectName);
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  parser.MarkErrorWord(tokens, i);
  return kIndexHintNotFound;
}

}  // namespace trelun
