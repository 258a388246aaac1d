// name.NEXTVAL and name.CURRVAL, as the server's parser writes them: the
// VARCHAR constant of the name queued, the call of code 52 or 53 with its
// one argument left on the stack, no marker.
#include <cstring>

#include "client/parser/expression_state.h"
#include "client/parser/name_tokens.h"
#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/sequence_value_words.h"
#include "core/session/constant_record.h"
#include "core/values/cell/value_cell.h"

namespace trelun::client {

bool IsSequenceValue(ExpressionState& s, int32_t word) {
  const KeywordID id = s.Id(word);
  if (id != token::kName && !IsKeyword(id)) return false;
  if (word + 2 >= s.WordCount() || s.Id(word + 1) != token::kDot) return false;
  return SequenceValueCode(s.Tokens().words[word + 2], static_cast<int32_t>(s.Tokens().lengths[word + 2])) != 0;
}

int32_t ParseSequenceValue(ExpressionState& s, int32_t word, int32_t& last) {
  const char* text = s.Tokens().words[word];
  const size_t length = s.Tokens().lengths[word];
  char name[kNameRoom];
  // A doubled quote inside a quoted name is kept as written on the
  // client, so such a name is refused rather than sent otherwise.
  const bool quoted = length > 0 && (text[0] == '`' || text[0] == '"');
  if (ReadObjectName(text, length, name) == 0 || std::strlen(name) > kLongestSequenceNameText ||
      (quoted && std::memchr(text + 1, text[0], length - 2) != nullptr)) {
    return s.Fail(kFunctionError, word);
  }
  const int32_t at = word + 2;
  const uint8_t code = SequenceValueCode(s.Tokens().words[at], static_cast<int32_t>(s.Tokens().lengths[at]));
  if (code == 0) return s.Fail(kSelectSequenceError, at);
  ValueCell cell{};
  cell.type = ValueType::Varchar;
  cell.StoreText(name);
  cell.length = static_cast<uint32_t>(std::strlen(name));
  uint32_t constant = 0;
  if (int32_t rc = WriteConstantRecord(s.Parser().Document(), cell, constant); rc != kOk) return rc;
  s.Queue(kItemOperand, constant);
  if (int32_t rc = s.Push(code, 1); rc != kOk) return rc;
  s.sequenceSeen = true;
  last = at;
  return kOk;
}

}  // namespace trelun::client
