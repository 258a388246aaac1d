// WITH [RECURSIVE] name [(columns)] AS (query), ...: the common table
// expressions of a statement or of a derived table, read by the reader the
// server's parser shares with the client's (core/session/with_clause_reader.h).
// Their names are table slots of the kind that refers to a WITH query,
// visible to the FROM lists parsed until the clause's scope ends.
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "core/session/with_clause_reader.h"
#include "core/text/text_compare.h"
#include "server/sql/front/clause_host.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

// The level of a table slot whose WITH query is out of scope: deeper than
// any query, so no lookup sees it.
constexpr uint8_t kOutOfScope = 255;

// The server's side of the shared WITH reader: names are table slots, a
// body is a query expression.
class ServerWithHost : public ServerClauseHost {
 public:
  using ServerClauseHost::ServerClauseHost;

  [[nodiscard]] int32_t AddWithTable(const char* name, uint8_t& number) {
    if (int32_t code = p_.CheckTableSlotRoom(); code != kOk) return code;
    if (int32_t code = p_.AddTableSlot("", name, kTableRefWith, number); code != kOk) return code;
    p_.tableSlots[number - 1].level = p_.queryDepth;
    return kOk;
  }
  bool WithNameTaken(const char* name) const {
    for (int32_t k = 0; k < p_.tableCount; ++k) {
      const TableSlot& slot = p_.tableSlots[k];
      if (slot.kind == kTableRefWith && slot.from_list == 0 && StrCompareNoCase(slot.name, name) == 0) return true;
    }
    return false;
  }
  uint32_t OptionChain() const {
    const uint8_t* head = p_.Head();
    return head == nullptr ? 0 : LoadRecord<StatementHeadRecord>(head).option_chain;
  }
  [[nodiscard]] int32_t Query(int32_t first, int32_t end, uint32_t& block) {
    TokenRange range{};
    range.first = first;
    range.end = end;
    QueryOutputs out;
    const int32_t code = ParseQueryExpression(p_, t_, range, false, out);
    block = out.block;
    return code;
  }
  [[nodiscard]] int32_t StoreText(const char* text, uint32_t size, uint32_t& handle) {
    return StoreQueryText(p_, text, size - 1, handle);
  }
};

}  // namespace

int32_t ParseWithClause(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& withList,
                        int32_t& next) {
  ServerWithHost host(parser, tokens);
  return WithClauseReader<ServerWithHost>(host, first, end).Run(withList, next);
}

bool NamesWithQuery(const ServerSqlParser& parser, const char* name) {
  for (int32_t i = parser.withScopeFloor; i < parser.tableCount; ++i) {
    const TableSlot& slot = parser.tableSlots[i];
    if (slot.kind == kTableRefWith && slot.from_list == 0 && slot.level <= parser.queryDepth &&
        StrCompareNoCase(slot.name, name) == 0) {
      return true;
    }
  }
  return false;
}

void HideWithQueries(ServerSqlParser& parser, uint32_t withList) {
  for (uint32_t item = LoadQueryRecord<WithList>(parser, withList).newest; item != 0;) {
    const auto c = LoadQueryRecord<CteItem>(parser, item);
    if (c.table_number > 0 && c.table_number <= parser.tableCount) {
      parser.tableSlots[c.table_number - 1].level = kOutOfScope;
    }
    item = c.previous;
  }
}

}  // namespace trelun
