#include "server/sql/front/generated_select.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_statements.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {

int32_t ParseGeneratedSelect(ServerSqlParser& parser, std::string_view text, KeywordID* firstWord) {
  uint8_t* copy = nullptr;
  if (parser.arena->AllocTempBuffer(static_cast<uint32_t>(text.size()) + 8, copy, true) != kOk) return kOutOfMemory;
  std::memcpy(copy, text.data(), text.size());
  char* generated = reinterpret_cast<char*>(copy);
  int32_t shared = 0;
  constexpr int32_t kAfterSelect = 7;
  const StatementCall call{&generated, static_cast<int32_t>(text.size()), &shared, kAfterSelect, 0, firstWord};
  const StatementParser select = parser.parsers != nullptr ? parser.parsers->select : ParseSelectStatement;
  const bool was_generated = parser.generatedText;
  parser.generatedText = true;
  const int32_t code = select(parser, call);
  parser.generatedText = was_generated;
  return code;
}

}  // namespace trelun
