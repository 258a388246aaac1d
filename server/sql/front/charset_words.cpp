/*
 * Looks character-set and collation words up by name and turns a refusal into a result code with
 * its message. The refusals share one pattern: the text is written into parser.messageArgument,
 * passed to the session when there is one, and the offending word is recorded on the parser before
 * the code is returned.
 */
#include "server/sql/front/charset_words.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/ascii_fold.h"
#include "core/text/collation_ids.h"
#include "server/catalog/views/charset_names.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/token_list.h"

namespace trelun {
namespace {

// The name for the message of a refused lookup.
int32_t RefuseName(ServerSqlParser& parser, const TokenList& list, int32_t at, int32_t code) {
  parser.MarkErrorWord(list, at);
  // The word comes with a length, so the copy is bounded by it and cut to leave one byte for the
  // NUL; a longer name is shortened in the message.
  const size_t n = std::min<size_t>(static_cast<size_t>(list.lengths[at]), ServerSqlParser::kMessageArgumentSize - 1);
  std::memcpy(parser.messageArgument, list.words[at], n);
  parser.messageArgument[n] = '\0';
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  return code;
}

}  // namespace

int32_t LookUpCharsetWord(ServerSqlParser& parser, const TokenList& list, int32_t at, uint8_t& id) {
  if (FindCharsetId(list.words[at], list.lengths[at], id)) return kOk;
  return RefuseName(parser, list, at, kUnknownCharacterSet);
}

int32_t LookUpCollationWord(ServerSqlParser& parser, const TokenList& list, int32_t at, uint8_t& id) {
  if (FindCollationId(list.words[at], list.lengths[at], id)) return kOk;
  return RefuseName(parser, list, at, kUnknownCollation);
}

int32_t RefuseCollationOfOtherSet(ServerSqlParser& parser, int32_t at, uint8_t collation, uint8_t charset) {
  const char* collation_name = CollationName(collation);
  const char* charset_name = CharsetName(charset);
  // snprintf cuts a message too long for the buffer and still ends it with a NUL. A null name is
  // printed as empty, because %s must not be given a null pointer.
  std::snprintf(parser.messageArgument, ServerSqlParser::kMessageArgumentSize,
                "'%s' is not valid for CHARACTER SET '%s'", collation_name != nullptr ? collation_name : "",
                charset_name != nullptr ? charset_name : "");
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  parser.errorWord = at;
  return kCollationNotOfCharset;
}

int32_t RefuseCollationMix(ServerSqlParser& parser, int32_t at, uint8_t first, uint8_t second,
                           std::string_view operation) {
  const char* first_name = CollationName(first);
  const char* second_name = CollationName(second);
  // At most 15 bytes of the operation are folded into these 16, whose zero fill supplies the NUL
  // that %s needs.
  char lower[16] = {};
  const size_t n = std::min(operation.size(), sizeof lower - 1);
  for (size_t i = 0; i < n; ++i) lower[i] = static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(operation[i])));
  std::snprintf(parser.messageArgument, ServerSqlParser::kMessageArgumentSize,
                "(%s,EXPLICIT) and (%s,EXPLICIT) for operation '%s'", first_name != nullptr ? first_name : "",
                second_name != nullptr ? second_name : "", lower);
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  parser.errorWord = at;
  return kIllegalCollationMix;
}

}  // namespace trelun
