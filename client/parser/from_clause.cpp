// The FROM list of a client query block: the shared reader
// (core/session/from_list_reader.h) over the client's document. The client
// knows no dictionary: a name is the table it names or a WITH query in
// scope (no view read in its place), and a NATURAL join's columns come from the
// caller's column source; without one NATURAL is refused.
#include <cstring>
#include <string>
#include <vector>

#include "client/parser/condition_parser.h"
#include "client/parser/name_tokens.h"
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/session/from_list_reader.h"
#include "core/text/text_compare.h"

namespace trelun::client {
namespace {

constexpr uint8_t kDerivedTableQuery = 1;  // a derived table's blocks: a plain sub-query

class ClientFromHost : public ClauseHost {
 public:
  ClientFromHost(ClientSqlParser& parser, TokenList& tokens) : ClauseHost(parser, tokens), p_(parser), t_(tokens) {}

  CBaseBson& Document() { return p_.Document(); }
  KeywordID WordId(const char* word, size_t length) const { return p_.GetWordID(word, length); }
  [[nodiscard]] int32_t StoreText(const char* text, uint32_t size, uint32_t& handle) {
    return client::StoreText(p_, text, static_cast<uint32_t>(std::strlen(text)), size, handle);
  }
  uint32_t TableCount() const { return p_.TableRefCount(); }
  [[nodiscard]] int32_t AddTable(const char* schema, const char* name, uint8_t kind, const char* alias,
                                 uint8_t& number) {
    return p_.AddFromTableReference(schema, name, kind, alias, number);
  }
  [[nodiscard]] int32_t JoinCondition(int32_t first, int32_t end, uint32_t& root) { return Condition(first, end, root); }

  [[nodiscard]] int32_t Derived(int32_t open, int32_t close, uint32_t& block, bool& locking) {
    QueryRange sub;
    sub.first = open + 1;
    sub.end = close;
    sub.subqueryKind = kDerivedTableQuery;
    QueryOutputs out;
    if (int32_t rc = ParseNestedQuery(p_, t_, sub, out); rc != kOk) return rc;
    block = out.block;
    locking = out.lock_mode != 0;
    return kOk;
  }

  // A name of a WITH query in scope reads that query.
  void QualifyName(char*, bool schemaWritten, const char* name, uint8_t& kind) const {
    if (!schemaWritten && p_.NamesWithQuery(name, true)) kind = kTableRefWith;
  }

  struct View {};
  [[nodiscard]] int32_t FindView(const char*, const char*, int32_t, View&, bool& found) const {
    found = false;
    return kOk;
  }
  [[nodiscard]] int32_t ViewQuery(View&, int32_t at, uint32_t, const char*&) const {
    return p_.Fail(kUnderDevelopment, at);
  }

  bool ReadsNatural() const { return p_.ColumnSource() != nullptr; }

  // The columns both tables name alike (letter case ignored, as column
  // names are), in the left table's order; 99 when a side is no table the
  // source knows (a derived table among them).
  template <typename Each>
  [[nodiscard]] int32_t CommonColumns(uint8_t leftTable, uint8_t rightTable, Each each) const {
    std::vector<std::string> left;
    std::vector<std::string> right;
    if (!ColumnsOf(leftTable, left) || !ColumnsOf(rightTable, right)) return kUnderDevelopment;
    for (const std::string& name : left) {
      if (name.empty()) continue;
      for (const std::string& other : right) {
        if (StrCompareNoCase(name.c_str(), other.c_str()) != 0) continue;
        each(name.c_str());
        break;
      }
    }
    return kOk;
  }

 private:
  bool ColumnsOf(uint8_t table, std::vector<std::string>& names) const {
    if (table == 0 || table > p_.TableRefCount() || p_.ColumnSource() == nullptr) return false;
    const TableRef& ref = p_.TableRefs()[table - 1];
    if (ref.kind == kTableRefDerived || ref.kind == kTableRefWith) return false;
    return p_.ColumnSource()->Columns(ref.database, ref.table, names);
  }

  ClientSqlParser& p_;
  TokenList& t_;
};

}  // namespace

int32_t ParseFromClause(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                        FromListResult& result) {
  ClientFromHost host(parser, tokens);
  return FromListReader<ClientFromHost>(host, first, end, 0, result).Run();
}

}  // namespace trelun::client
