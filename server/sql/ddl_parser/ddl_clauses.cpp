#include "server/sql/ddl_parser/ddl_clauses.h"

#include "core/common/result_codes.h"
#include "server/sql/ddl_parser/ddl_tokens.h"

namespace trelun {
namespace {

int32_t ExpressionNotBuilt(CParseSql&, TokenList&, int32_t, int32_t, uint32_t&) { return kUnderDevelopment; }
uint8_t NoClass(CParseSql&, uint32_t) { return 0; }
int32_t QueryBlockNotBuilt(CParseSql&, TokenList&, int32_t, int32_t, uint32_t&) { return kUnderDevelopment; }
int32_t ForeignKeyNotBuilt(CParseSql&, TokenList&, int32_t, const char*, int32_t&, uint32_t&, uint32_t&, int32_t&) {
  return kUnderDevelopment;
}

// No option follows: nothing to read. An option word: its reader is not
// part of this build.
int32_t IndexOptionsNotBuilt(CParseSql& parser, TokenList& tokens, int32_t start, int32_t& next) {
  static constexpr const char* kOptionWords[] = {"USING", "BLOCKSIZE", "TREEFILE", "INDEXFILE", "KVFILE", "COMMENT",
                                                 "WITH", "KEY_BLOCK_SIZE", "ALGORITHM", "LOCK", "SEPARATOR"};
  const DdlTokens t(parser, tokens);
  next = start;
  for (const char* word : kOptionWords) {
    if (t.Is(start, word)) return kUnderDevelopment;
  }
  return kOk;
}

constexpr DdlClauses kBuiltIn = {ExpressionNotBuilt, NoClass,           ExpressionNotBuilt,
                                 IndexOptionsNotBuilt, QueryBlockNotBuilt, ForeignKeyNotBuilt};

}  // namespace

const DdlClauses& BuiltInDdlClauses() { return kBuiltIn; }

}  // namespace trelun
