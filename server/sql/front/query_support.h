#pragma once
// Helpers the query parsers share: reading the statement's words and
// reaching packed records by handle.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/query_clause_scan.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/token_list.h"

namespace trelun {

class QueryWords {
 public:
  QueryWords(ServerSqlParser& parser, TokenList& tokens) : p_(parser), t_(tokens) {}

  // The word equals `upper` (ASCII case ignored); false outside the list.
  // The scans ask this of every word: the first letter decides most.
  bool Is(int32_t i, const char* upper) const {
    if (i < 0 || i >= t_.count || (t_.words[i][0] & ~0x20) != upper[0]) return false;
    return StrCompareNoCase(t_.words[i], upper) == 0;
  }
  KeywordID Id(int32_t i) const {
    if (i < 0 || i >= t_.count) return 0;
    return t_.ids[i] != 0 ? t_.ids[i] : p_.GetTokenID(t_, i);
  }
  char First(int32_t i) const { return i >= 0 && i < t_.count && t_.lengths[i] > 0 ? t_.words[i][0] : '\0'; }
  bool Opens(int32_t i) const {
    const KeywordID id = Id(i);
    return id == token::kOpenParen || id == token::kOpenBracket;
  }
  bool Closes(int32_t i) const {
    const KeywordID id = Id(i);
    return id == token::kCloseParen || id == token::kCloseBracket;
  }
  // The ")" that closes the "(" at `open`, before `end`; -1 when none.
  int32_t MatchingClose(int32_t open, int32_t end) const { return MatchingCloseOf(*this, open, end); }
  int64_t Digits(int32_t i, int64_t most) const { return LeadingDigits(t_.words[i], t_.lengths[i], most); }
  // Word i + 1 begins right where word i ends (N'x', not N 'x').
  bool Adjoins(int32_t i) const { return i >= 0 && i + 1 < t_.count && t_.offsets[i] + t_.lengths[i] == t_.offsets[i + 1]; }
  std::string_view Text(int32_t i) const { return std::string_view(t_.words[i], static_cast<size_t>(t_.lengths[i])); }
  // Word i, when before `end` and the list's end, read as a name of up to
  // 64 bytes into `out`, NUL-ended; false for an operator or a name the
  // parser refuses.
  template <size_t N>
  bool ReadName(int32_t i, char (&out)[N], int32_t end = INT32_MAX) const {
    static_assert(N >= ServerSqlParser::kNameBufferSize);
    if (i >= end || i >= t_.count || token::IsOperatorOrPunctuation(Id(i))) return false;
    return p_.GetNameToken(t_.words[i], t_.lengths[i], out) != 0;
  }
  int32_t Fail(int32_t code, int32_t at) const {
    p_.MarkErrorWord(t_, at);
    return code;
  }
  ServerSqlParser& Parser() const { return p_; }
  TokenList& Tokens() const { return t_; }

 private:
  ServerSqlParser& p_;
  TokenList& t_;
};

// The leading digits of token i as a number, held at `most`.
inline int64_t TokenDigits(const TokenList& tokens, int32_t i, int64_t most) {
  return LeadingDigits(tokens.words[i], tokens.lengths[i], most);
}

// A zeroed record of type R; `handle` receives it.
template <typename R>
[[nodiscard]] int32_t NewQueryRecord(ServerSqlParser& parser, uint32_t& handle, uint32_t count = 1) {
  uint8_t* place = nullptr;
  return AllocRecord(*parser.arena, static_cast<uint32_t>(sizeof(R)) * count, place, handle) == kOk ? kOk
                                                                                                   : kOutOfMemory;
}

// Records are packed: fields are read and changed on a copy.
template <typename R>
R LoadQueryRecord(ServerSqlParser& parser, uint32_t handle) {
  const uint8_t* place = RecordAddress(*parser.arena, handle);
  return place == nullptr ? R{} : LoadRecord<R>(place);
}
template <typename R, typename Change>
void EditQueryRecord(ServerSqlParser& parser, uint32_t handle, Change change) {
  uint8_t* place = RecordAddress(*parser.arena, handle);
  if (place == nullptr) return;
  R record = LoadRecord<R>(place);
  change(record);
  StoreRecord(place, record);
}

// `length` bytes of text and a NUL as a new record.
[[nodiscard]] inline int32_t StoreQueryText(ServerSqlParser& parser, const char* text, uint32_t length,
                                            uint32_t& handle) {
  uint8_t* place = nullptr;
  if (AllocRecord(*parser.arena, length + 1, place, handle) != kOk) return kOutOfMemory;
  if (length > 0) std::memcpy(place, text, length);
  return kOk;
}

}  // namespace trelun
