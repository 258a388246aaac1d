#pragma once
// The server parser's side of the clause readers it shares with the
// client's (core/session/hierarchy_clauses.h): its words, records,
// conditions, names and tables.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "server/sql/front/long_hint_name.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/select_items.h"

namespace trelun {

class ServerClauseHost {
 public:
  ServerClauseHost(ServerSqlParser& parser, TokenList& tokens) : p_(parser), t_(tokens), w_(parser, tokens) {}

  const QueryWords& W() const { return w_; }
  template <typename R>
  [[nodiscard]] int32_t New(uint32_t& handle, uint32_t count = 1) {
    return NewQueryRecord<R>(p_, handle, count);
  }
  template <typename R>
  R Load(uint32_t handle) const {
    return LoadQueryRecord<R>(p_, handle);
  }
  template <typename R, typename Change>
  void Edit(uint32_t handle, Change change) {
    EditQueryRecord<R>(p_, handle, change);
  }
  [[nodiscard]] int32_t Condition(int32_t first, int32_t end, uint32_t& root) {
    int32_t operands = 0;
    return ParseQueryCondition(p_, t_, first, end, false, root, operands);
  }
  // Word i as a name of up to 64 bytes, NUL-ended.
  template <size_t N>
  bool Name(int32_t i, char (&out)[N]) const {
    static_assert(N >= ServerSqlParser::kNameBufferSize);
    return p_.GetNameToken(t_.words[i], t_.lengths[i], out) != 0;
  }
  // Word i as a key name: up to 64 bytes, `out` then full without a NUL.
  bool KeyName(int32_t i, char (&out)[64]) const {
    char name[sizeof out + 1] = {};
    if (p_.GetNameToken(t_.words[i], t_.lengths[i], name, static_cast<int32_t>(sizeof out)) == 0) return false;
    std::memcpy(out, name, sizeof out);
    return true;
  }
  // Word i as a key name past 64 bytes in a hint of table number `table`
  // (long_hint_name.h).
  [[nodiscard]] int32_t LongKeyName(int32_t i, uint8_t table, char (&out)[64]) const {
    return ReadLongHintName(p_, t_, i, table, out);
  }
  uint8_t FindTable(const char* name, uint8_t kind) const { return FindQueryTable(p_, name, kind); }

  // ---- INTO OUTFILE (core/session/export_target_reader.h) ----
  // Word i as a string literal (its escapes resolved when it was split),
  // without its quotes; false for any other word.
  bool StringLiteral(int32_t i, std::string& out) const {
    const std::string_view word = w_.Text(i);
    const char quote = word.empty() ? '\0' : word[0];
    if (word.size() < 2 || (quote != '\'' && (quote != '"' || p_.AnsiQuotes())) || word.back() != quote) return false;
    out.assign(word.substr(1, word.size() - 2));
    return true;
  }
  [[nodiscard]] int32_t StoreText(std::string_view text, uint32_t& handle) {
    return StoreQueryText(p_, text.data(), static_cast<uint32_t>(text.size()), handle);
  }

  // ---- Select items (core/session/order_list_reader.h) ----
  using Expression = ItemExpression;
  [[nodiscard]] int32_t ParseItem(int32_t first, int32_t end, bool literals, Expression& out) {
    return ParseItemExpression(p_, t_, first, end, literals, out);
  }
  std::string_view ExpressionText(int32_t, int32_t, const Expression& e) const {
    return std::string_view(e.text, static_cast<size_t>(e.text_length));
  }
  std::string_view WrittenText(int32_t first, int32_t end) const { return SourceText(t_, first, end); }
  uint32_t LastSelectItem(uint32_t block) const { return trelun::LastSelectItem(p_, block); }
  [[nodiscard]] int32_t AppendHidden(uint32_t block, const Expression& e, std::string_view text, uint32_t& last) {
    const NewSelectItem item{&e, true, text, {}};
    return AppendSelectItem(p_, block, item, last);
  }
  std::string_view TextAt(uint32_t handle, uint8_t size) const {
    const uint8_t* place = RecordAddress(*p_.arena, handle);
    return place == nullptr ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(place), size - 1u);
  }

 protected:
  ServerSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
};

}  // namespace trelun
