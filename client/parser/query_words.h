#pragma once
// What the client's query parsers share: the statement's words seen as
// the shared clause scan reads them (core/session/query_clause_scan.h),
// and the packed records of the document reached by handle.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/parser/condition_parser.h"
#include "client/parser/name_tokens.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "client/parser/select_items.h"
#include "client/parser/token_list.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/parse/quoted_text.h"
#include "core/session/query_clause_scan.h"
#include "core/session/statement_records.h"

namespace trelun::client {

class QueryWords {
 public:
  QueryWords(ClientSqlParser& parser, TokenList& tokens) : p_(parser), t_(tokens) {}

  // The word equals `upper` (ASCII case ignored); false outside the list.
  bool Is(int32_t i, const char* upper) const {
    if (!t_.Has(i) || (t_.words[i][0] & ~0x20) != upper[0]) return false;
    return ClientSqlParser::WordIs(t_, i, upper);
  }
  KeywordID Id(int32_t i) const { return t_.Has(i) ? p_.GetTokenID(t_, i) : 0; }
  char First(int32_t i) const { return t_.Has(i) && t_.lengths[i] > 0 ? t_.words[i][0] : '\0'; }
  bool Opens(int32_t i) const {
    const KeywordID id = Id(i);
    return id == token::kOpenParen || id == token::kOpenBracket;
  }
  bool Closes(int32_t i) const {
    const KeywordID id = Id(i);
    return id == token::kCloseParen || id == token::kCloseBracket;
  }
  int32_t MatchingClose(int32_t open, int32_t end) const { return MatchingCloseOf(*this, open, end); }
  int64_t Digits(int32_t i, int64_t most) const { return LeadingDigits(t_.words[i], t_.lengths[i], most); }
  // Word i + 1 begins right where word i ends (N'x', not N 'x').
  bool Adjoins(int32_t i) const {
    return t_.Has(i) && t_.Has(i + 1) && t_.offsets[i] + static_cast<int64_t>(t_.lengths[i]) == t_.offsets[i + 1];
  }
  std::string_view Text(int32_t i) const { return std::string_view(t_.words[i], t_.lengths[i]); }
  int32_t Fail(int32_t code, int32_t at) const { return p_.Fail(code, at); }
  ClientSqlParser& Parser() const { return p_; }
  TokenList& Tokens() const { return t_; }

 private:
  ClientSqlParser& p_;
  TokenList& t_;
};

// A zeroed record of type R (`count` of them); `handle` receives it.
template <typename R>
[[nodiscard]] int32_t NewRecord(ClientSqlParser& parser, uint32_t& handle, uint32_t count = 1) {
  uint8_t* place = nullptr;
  return AllocClientBytes(parser.Document(), static_cast<uint32_t>(sizeof(R)) * count, place, handle);
}

// Records are packed: fields are read and changed on a copy.
template <typename R>
R LoadRecordAt(const ClientSqlParser& parser, uint32_t handle) {
  const uint8_t* place = parser.RecordAt(handle);
  return place == nullptr || handle == 0 ? R{} : LoadRecord<R>(place);
}
template <typename R, typename Change>
void EditRecordAt(ClientSqlParser& parser, uint32_t handle, Change change) {
  uint8_t* place = parser.RecordAt(handle);
  if (place == nullptr || handle == 0) return;
  R record = LoadRecord<R>(place);
  change(record);
  StoreRecord(place, record);
}

// `length` bytes of text and a NUL as a new record of `size` bytes (at
// least length + 1).
[[nodiscard]] inline int32_t StoreText(ClientSqlParser& parser, const char* text, uint32_t length, uint32_t size,
                                       uint32_t& handle) {
  uint8_t* place = nullptr;
  if (int32_t rc = AllocClientBytes(parser.Document(), size, place, handle); rc != kOk) return rc;
  if (length > 0) std::memcpy(place, text, length < size ? length : size - 1);
  return kOk;
}
[[nodiscard]] inline int32_t StoreText(ClientSqlParser& parser, const char* text, uint32_t length, uint32_t& handle) {
  return StoreText(parser, text, length, length + 1, handle);
}

// Word i read as an object name with the client's rules; a quote doubled
// inside a quoted name is read by the server's rules, not sent by the
// client yet. `out`: kNameRoom bytes.
inline bool ReadClientName(const TokenList& tokens, int32_t i, char* out) {
  const char* word = tokens.words[i];
  const uint32_t n = tokens.lengths[i];
  if (ReadObjectName(word, n, out) == 0) return false;
  return !((word[0] == '"' || word[0] == '`') && n > 2 && std::memchr(word + 1, word[0], n - 2) != nullptr);
}

// The client's side of the clause readers it shares with the server's
// parser (core/session/hierarchy_clauses.h).
class ClauseHost {
 public:
  ClauseHost(ClientSqlParser& parser, TokenList& tokens) : p_(parser), t_(tokens), w_(parser, tokens) {}

  const QueryWords& W() const { return w_; }
  template <typename R>
  [[nodiscard]] int32_t New(uint32_t& handle, uint32_t count = 1) {
    return NewRecord<R>(p_, handle, count);
  }
  template <typename R>
  R Load(uint32_t handle) const {
    return LoadRecordAt<R>(p_, handle);
  }
  template <typename R, typename Change>
  void Edit(uint32_t handle, Change change) {
    EditRecordAt<R>(p_, handle, change);
  }
  [[nodiscard]] int32_t Condition(int32_t first, int32_t end, uint32_t& root) {
    ConditionRange range;
    range.first = first;
    range.end = end;
    return ParseClientCondition(p_, t_, range, root);
  }
  // Word i as a name of up to 64 bytes, NUL-ended.
  template <size_t N>
  bool Name(int32_t i, char (&out)[N]) const {
    static_assert(N >= kNameRoom);
    return ReadClientName(t_, i, out);
  }
  // Word i as a key name: up to 64 bytes, `out` then full without a NUL.
  bool KeyName(int32_t i, char (&out)[kNameRoom - 1]) const {
    char name[kNameRoom] = {};
    if (!ReadClientName(t_, i, name)) return false;
    std::memcpy(out, name, sizeof out);
    return true;
  }
  uint8_t FindTable(const char* name, uint8_t kind) const { return p_.FindTableReference("", name, kind); }

  // ---- INTO OUTFILE (core/session/export_target_reader.h) ----
  // Word i as a string literal without its quotes, a doubled quote read as
  // one (the client's dialect has no backslash escapes); false for any
  // other word.
  bool StringLiteral(int32_t i, std::string& out) const {
    const std::string_view word = w_.Text(i);
    if (word.size() < 2 || word.front() != '\'' || word.back() != '\'') return false;
    std::string resolved(word.size() + 1, '\0');
    QuoteRules rules{};
    rules.backslash_escapes = false;
    const size_t kept = ResolveEscapes(word.data(), word.size(), resolved.data(), rules);
    out.assign(resolved.data() + 1, kept - 2);
    return true;
  }
  [[nodiscard]] int32_t StoreText(std::string_view text, uint32_t& handle) {
    return client::StoreText(p_, text.data(), static_cast<uint32_t>(text.size()), handle);
  }

  // ---- Select items (core/session/order_list_reader.h) ----
  using Expression = ItemExpression;
  [[nodiscard]] int32_t ParseItem(int32_t first, int32_t end, bool literals, Expression& out) {
    // Adjacent literals read as one are the server dialect's.
    if (literals) return p_.Fail(kUnderDevelopment, first);
    return ParseItemExpression(p_, t_, first, end, out);
  }
  std::string_view ExpressionText(int32_t first, int32_t end, const Expression&) const {
    return client::ExpressionText(p_, t_, first, end);
  }
  std::string_view WrittenText(int32_t first, int32_t end) const { return client::WrittenText(p_, t_, first, end); }
  // ---- LIMIT (core/session/limit_reader.h) ----
  [[nodiscard]] int32_t LimitPart(int32_t first, int32_t end, uint32_t& root) {
    Expression e;
    const int32_t rc = ParseItemExpression(p_, t_, first, end, e);
    root = e.root;
    return rc;
  }
  uint32_t LastSelectItem(uint32_t block) const { return client::LastSelectItem(p_, block); }
  [[nodiscard]] int32_t AppendHidden(uint32_t block, const Expression& e, std::string_view text, uint32_t& last) {
    const NewSelectItem item{&e, true, text, {}};
    return AppendSelectItem(p_, block, item, last);
  }
  std::string_view TextAt(uint32_t handle, uint8_t size) const {
    const uint8_t* place = handle == 0 ? nullptr : p_.RecordAt(handle);
    return place == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(place), size - 1u);
  }

 private:
  ClientSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
};

}  // namespace trelun::client
