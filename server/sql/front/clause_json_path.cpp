/*
 * Reads a JSON path by running the shared JsonPathReader over the server's tokens, with PathHost
 * supplying the words, the arena records and the marking of errors.
 */
#include "core/common/result_codes.h"
#include "core/session/json_path_reader.h"
#include "core/session/service_bson.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

// The server's side of the path reader it shares with the client's parser.
class PathHost {
 public:
  PathHost(ServerSqlParser& parser, TokenList& tokens) : p_(parser), t_(tokens) {}

  const char* Word(int32_t i) const { return t_.words[i]; }
  int32_t Length(int32_t i) const { return static_cast<int32_t>(t_.lengths[i]); }
  int32_t Alloc(uint32_t size, uint8_t*& place, uint32_t& offset) { return AllocRecord(*p_.arena, size, place, offset); }
  uint8_t* At(uint32_t offset) { return RecordAddress(*p_.arena, offset); }
  // The code comes back unchanged, so a caller can mark the word and return in one step.
  int32_t Fail(int32_t code, int32_t at) {
    p_.MarkErrorWord(t_, at);
    return code;
  }

 private:
  ServerSqlParser& p_;
  TokenList& t_;
};

}  // namespace

int32_t ParseJsonPath(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& path,
                      bool quotesRequired) {
  // Cleared before the range is checked, so a refused range leaves 0 here. That refusal comes
  // before any token is read and marks no error word.
  path = 0;
  if (first < 0 || end > tokens.count) return kExpectedExpression;
  PathHost host(parser, tokens);
  return JsonPathReader<PathHost>(host, end, quotesRequired).Run(first, path);
}

}  // namespace trelun
