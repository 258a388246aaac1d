#pragma once
// One condition through each parser, into a fresh document of its own that
// begins with the 88-byte head, with the same table references: t, u and
// orders as o, in that order (numbers 1, 2 and 3). The documents' bytes
// are then comparable: every record is named by its offset. (Offset 0
// names no record, so the bytes are reached from offset 1.)
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/service_bson.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/slot_seams.h"
#include "server/sql/front/table_slots.h"
#include "tests/client_parser/client_dialect_session.h"

namespace trelun::testing {

struct TableRefName {
  const char* table;
  const char* alias;
};
inline constexpr TableRefName kConditionTables[] = {{"t", ""}, {"u", ""}, {"orders", "o"}};

// A line of the corpus: "HAVING text" is a condition that may call
// aggregates.
inline bool TakeHaving(std::string& text) {
  if (text.rfind("HAVING ", 0) != 0) return false;
  text.erase(0, 7);
  return true;
}

// The server's parse folds no call (its function table stays out of
// reach), as the client's parse folds none: its binder folds them later.
class ServerConditionParse {
 public:
  explicit ServerConditionParse(const std::string& text, bool having = false) : buffer_(0x200000, 0), text_(text) {
    if (arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0) != 0) return;
    parser_.arena = &arena_;
    parser_.keywordBlock = GetKeywordTable();
    parser_.session = &session_;
    parser_.expressionSeams = &seams_;
    parser_.foldCalls = false;
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    if (AllocRecord(arena_, 88, head, offset) != 0) return;
    for (const TableRefName& ref : kConditionTables) {
      uint8_t number = 0;
      if (parser_.AddFromTableSlot("", ref.table, kTableRefTable, ref.alias, number) != kOk) return;
    }
    char* p = text_.data();
    int32_t shared = 1;
    if (parser_.SplitWords(&p, static_cast<int32_t>(text_.size()), &shared, 0, list_) != kOk) return;
    InitExpressionParser(&context_);
    StartExpressionState(context_.state, arena_, parser_, list_);
    TokenRange range{};
    range.end = list_.count;
    range.aggregates_allowed = having ? 1 : 0;
    rc = ParseCondition(context_, range);
    root = context_.root;
  }
  ~ServerConditionParse() { FreeExpressionParser(&context_); }
  ServerConditionParse(const ServerConditionParse&) = delete;
  ServerConditionParse& operator=(const ServerConditionParse&) = delete;

  std::span<const uint8_t> Document() const { return {arena_.ConvertOffset2Addr(1) - 1, arena_.GetUsedSize()}; }

  int32_t rc = -1;
  uint32_t root = 0;

 private:
  std::vector<uint8_t> buffer_;
  std::string text_;
  CServiceBson arena_;
  ClientDialectSession session_;
  ServerSqlParser parser_;
  SlotSeams seams_{parser_, nullptr};
  TokenList list_;
  ExprParseContext context_;
};

class ClientConditionParse {
 public:
  explicit ClientConditionParse(const std::string& text, bool having = false) {
    for (const TableRefName& ref : kConditionTables) {
      uint8_t number = 0;
      if (parser_.AddTableReference("", ref.table, 1, ref.alias, number) != kOk) return;
    }
    rc = parser_.ParseConditionText(text.data(), text.size(), root, having);
  }
  std::span<const uint8_t> Document() {
    CBaseBson& document = parser_.Document();
    return {document.ConvertOffset2Addr(1) - 1, document.GetUsedSize()};
  }
  client::ClientSqlParser& Parser() { return parser_; }

  int32_t rc = -1;
  uint32_t root = 0;

 private:
  client::ClientSqlParser parser_;
};

}  // namespace trelun::testing
