#include "server/sql/front/as_of_timestamp.h"

#include "core/common/result_codes.h"
#include "core/dates/as_of_instant.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {

int32_t ReadAsOfTimestamp(ServerSqlParser& parser, TokenList& tokens, int32_t literal, uint64_t& timestamp) {
  if (!AsOfLiteralTimestamp(tokens.words[literal], tokens.lengths[literal], timestamp)) {
    parser.MarkErrorWord(tokens, literal);
    return kSelectSyntaxError;
  }
  return kOk;
}

}  // namespace trelun
