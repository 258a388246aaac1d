#pragma once
// Statements parsed by the server's parser and bound by the plan manager
// on the fixture catalogue (server/sql/tests/support/binder_catalogue.h),
// for users of a user table loaded from a new instance's system file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/session/binder_records.h"
#include "core/session/statement_printer.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/tests/front/parse_fixture.h"
#include "server/sql/tests/support/binder_catalogue.h"
#include "server/system/tests/support/user_table_fixture.h"

namespace trelun::testing {

class BinderFixture : public UserTableFixture {
 protected:
  void SetUp() override {
    UserTableFixture::SetUp();
    ASSERT_TRUE(catalogue_.ok());
    buffer_.assign(0x200000, 0);
    parser_.session = &parse_session_;
    services_.dictionary = &catalogue_.dictionary;
    services_.accounts = &table_;
  }

  // Parses `sql` into a fresh document.
  int32_t Parse(const std::string& sql) {
    document_.Reset();
    EXPECT_EQ(document_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
    parser_.arena = &document_;
    parser_.errorWord = -1;
    parse_session_.database = kShop;
    parse_session_.database_name = "shop";
    KeywordID first = 0;
    return parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &parse_session_);
  }

  // The session of a user (0: none) in database shop; `system` sessions
  // are never refused.
  BinderSession Session(uint32_t account, bool system = false) {
    BinderSession session;
    session.account_id = account;
    session.system_session = system;
    session.user_name = "ann";
    session.user_host = "%";
    session.current_database = kShop;
    session.has_current_database = true;
    return session;
  }

  // A manager attached to the parsed document.
  void Attach(CExecutePlanManager& manager, const BinderSession& session) {
    context_ = CExecuteContext{};
    context_.message_text = message_;
    context_.message_size = sizeof message_;
    message_[0] = '\0';
    manager.SetSession(context_, document_, session, services_);
  }

  // Parses and binds with a fresh manager; the result of BuildExecutePlan.
  int32_t Bind(const std::string& sql, const BinderSession& session) {
    EXPECT_EQ(Parse(sql), 0) << sql;
    CExecutePlanManager manager;
    Attach(manager, session);
    return manager.BuildExecutePlan();
  }
  int32_t BindAsSystem(const std::string& sql) { return Bind(sql, Session(0, true)); }

  template <typename R>
  R Read(uint32_t handle) {
    const uint8_t* place = RecordAddress(document_, handle);
    EXPECT_NE(place, nullptr) << handle;
    return place == nullptr ? R{} : LoadRecord<R>(place);
  }
  template <typename R>
  void Write(uint32_t handle, const R& record) {
    uint8_t* place = RecordAddress(document_, handle);
    ASSERT_NE(place, nullptr) << handle;
    StoreRecord(place, record);
  }
  std::string Text(uint32_t handle) {
    const uint8_t* place = RecordAddress(document_, handle);
    return place == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(place));
  }
  StatementHeadRecord Head() {
    return LoadRecord<StatementHeadRecord>(document_.GetBuffer() + document_.BaseOffset());
  }
  void WriteHead(const StatementHeadRecord& head) {
    StoreRecord(document_.GetBuffer() + document_.BaseOffset(), head);
  }
  QueryBlock Block() { return Read<QueryBlock>(Head().first_record); }
  std::vector<StatementTableSlot> Slots() {
    std::vector<StatementTableSlot> out;
    const StatementHeadRecord head = Head();
    for (uint32_t i = 0; i < head.table_slot_count; ++i) {
      out.push_back(Read<StatementTableSlot>(head.table_slots + i * uint32_t{sizeof(StatementTableSlot)}));
    }
    return out;
  }
  // The select list of a block: item handles in order.
  std::vector<BoundSelectItem> Items(const QueryBlock& block) {
    std::vector<BoundSelectItem> out;
    for (uint32_t item = block.first_select_item; item != 0 && out.size() < 100;) {
      out.push_back(Read<BoundSelectItem>(item));
      item = out.back().next;
    }
    return out;
  }
  std::vector<std::string> ItemNames(const QueryBlock& block) {
    std::vector<std::string> names;
    for (const BoundSelectItem& item : Items(block)) names.push_back(Text(item.text));
    return names;
  }
  // The first FROM item of the block, bound.
  BoundTableRef FromItem(const QueryBlock& block, int n) {
    uint32_t item = block.first_table_ref;
    for (int i = 0; i < n && item != 0; ++i) item = Read<TableRef>(item).next;
    return Read<BoundTableRef>(item);
  }
  BlockClauses Clauses(const QueryBlock& block) { return Read<BlockClauses>(block.clauses); }
  // The predicates of the AND chain from a condition root, in the order
  // they are tested (left before right, nested AND nodes in place).
  std::vector<uint32_t> AndPredicates(uint32_t node, int depth = 0) {
    std::vector<uint32_t> out;
    const CondNodeRecord c = Read<CondNodeRecord>(node);
    if (depth > 0 && (c.negation != 0 || (c.connective != '(' && c.connective != 0))) return out;
    for (const auto& [kind, handle] : {std::pair{c.left_kind, c.left}, std::pair{c.right_kind, c.right}}) {
      if (kind == 0) out.push_back(handle);
      if (kind == 1) {
        for (uint32_t p : AndPredicates(handle, depth + 1)) out.push_back(p);
      }
    }
    return out;
  }
  ConditionPredicate Predicate(uint32_t handle) { return Read<ConditionPredicate>(handle); }
  // The column operand of an expression that is one column.
  ColumnReference ColumnOf(uint32_t expression) {
    const ExprNodeRecord node = Read<ExprNodeRecord>(expression);
    EXPECT_EQ(node.left_kind, kOperandIsValue);
    return Read<ColumnReference>(node.left);
  }
  // The result type the binder wrote into an expression node.
  uint8_t TypeOf(uint32_t expression) { return Read<ExprNodeRecord>(expression).reserved[0]; }
  std::string Dump() {
    std::string out;
    const std::span<const uint8_t> doc(document_.GetBuffer() + document_.BaseOffset(), Head().data_end);
    EXPECT_EQ(StatementPrinter::Print(doc, out), 0) << out;
    return out;
  }

  BinderCatalogue catalogue_;
  BinderServices services_;
  std::vector<uint8_t> buffer_;
  CServiceBson document_;
  ServerSqlParser parser_;
  FakeParseSession parse_session_;
  CExecuteContext context_{};
  char message_[256] = {};
};

}  // namespace trelun::testing
