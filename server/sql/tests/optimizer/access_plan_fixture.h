#pragma once
// Statements parsed and bound on the fixture catalogue
// (server/sql/tests/support/binder_catalogue.h), whose tables get indexes
// and row counters here, then planned with CAccessPlan for their first
// table. The records the plan writes are read back with their text bounds
// resolved.
#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/session/access_records.h"
#include "core/session/binder_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/frozen_variable.h"
#include "server/sql/exec/parameter_values.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/placeholder_list.h"
#include "server/sql/optimizer/access_plan.h"
#include "server/sql/optimizer/block_access.h"
#include "server/sql/optimizer/index_estimates.h"
#include "server/sql/tests/front/parse_fixture.h"
#include "server/sql/tests/support/binder_catalogue.h"

namespace trelun::testing {

// Key classes of the B-tree index files.
inline constexpr uint8_t kIntegerKey = 11;
inline constexpr uint8_t kMultiColumnKey = 17;
inline constexpr uint8_t kTextKey = 28;
inline constexpr uint8_t kSuffixKey = 25;
inline constexpr uint8_t kHashKey = 1;

struct PlannedRecord {
  IndexAccessRecord head{};
  std::vector<KeyRange> parts;
};

struct PlanOutcome {
  int32_t code = -1;
  uint32_t result = 0;
  double rows = 0;
  double cost = 0;
  std::vector<PlannedRecord> records;
  std::vector<uint32_t> consumed;
};

class AccessPlanFixture : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(catalogue_.ok());
    buffer_.assign(0x400000, 0);
    parse_session_.database = kShop;
    parse_session_.database_name = "shop";
    parser_.session = &parse_session_;
    services_.dictionary = &catalogue_.dictionary;
  }

  ObjectInfo* Table(int32_t id) { return catalogue_.Find(id); }

  // A row counter for the table (null: none).
  void SetRows(int32_t id, const uint64_t* rows) { Table(id)->m_pRowCount = const_cast<uint64_t*>(rows); }

  // Drops every index of the table.
  void ClearIndexes(int32_t table_id) {
    ObjectInfo* table = Table(table_id);
    while (IndexInfo* index = table->m_pIndexList) {
      table->m_pIndexList = index->m_pNext;
      DestroyIndexInfo(index);
    }
  }

  // An index on `columns` (1-based) appended to the table's list.
  IndexInfo* AddIndex(int32_t table_id, const char* name, std::initializer_list<uint8_t> columns,
                      uint8_t key_type = kIntegerKey, uint8_t kind = 0) {
    ObjectInfo* table = Table(table_id);
    IndexInfo* index = NewIndexInfo();
    EXPECT_NE(index, nullptr);
    index->m_nIndexID = next_index_id_++;
    index->m_nObjectID = table_id;
    std::snprintf(index->m_sIndexName, sizeof index->m_sIndexName, "%s", name);
    index->m_nIndexType = key_type;
    index->m_nIndexKind = kind;
    index->m_nKeysPerBlock = 100;
    index->m_pObject = table;
    uint8_t k = 0;
    for (uint8_t column : columns) {
      index->m_nKeyFields[k] = column;
      index->m_nKeyType[k] = table->m_pFieldInfo[column - 1].m_nValueType;
      ++k;
    }
    index->m_nKeyPartNum = k;
    IndexInfo** tail = &table->m_pIndexList;
    while (*tail != nullptr) tail = &(*tail)->m_pNext;
    *tail = index;
    return index;
  }

  // `parameters`: the values of the statement's markers, put in before
  // binding as a prepared statement's execution puts them.
  int32_t Bind(const std::string& sql, std::span<const ValueCell> parameters = {}) {
    document_.Reset();
    EXPECT_EQ(document_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
    parser_.arena = &document_;
    parser_.errorWord = -1;
    PlaceholderList markers;
    parser_.parameters = &markers;
    KeywordID first = 0;
    const int32_t parsed = parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &parse_session_);
    parser_.parameters = nullptr;
    EXPECT_EQ(parsed, 0) << sql;
    if (parsed != 0) return parsed;
    const std::vector<uint32_t> records = markers.InTextOrder();
    if (int32_t code = BindParameterValues(document_, records, parameters); code != 0) {
      ADD_FAILURE() << sql << ": the parameters were not put in (" << code << ")";
      return code;
    }
    BinderSession who;
    who.system_session = true;
    who.user_name = "test";
    who.user_host = "%";
    who.current_database = kShop;
    who.has_current_database = true;
    context_ = CExecuteContext{};
    context_.message_text = message_;
    context_.message_size = sizeof message_;
    CExecutePlanManager manager;
    manager.SetSession(context_, document_, who, services_);
    const uint64_t reads = FrozenValueReads();
    const int32_t bound = manager.BuildExecutePlan();
    bind_value_reads_ = FrozenValueReads() - reads;
    EXPECT_EQ(bound, 0) << sql << ": " << message_;
    return bound;
  }

  template <typename R>
  R Read(uint32_t handle) {
    const uint8_t* place = RecordAddress(document_, handle);
    EXPECT_NE(place, nullptr) << handle;
    return place == nullptr ? R{} : LoadRecord<R>(place);
  }

  QueryBlock Block() {
    const auto head = LoadRecord<StatementHeadRecord>(document_.GetBuffer() + document_.BaseOffset());
    return Read<QueryBlock>(head.first_record);
  }

  // Binds `sql` and plans its first table: the table alone (ChooseIndex),
  // or with `join_tables` the join-key search, or the hash-key search.
  enum class Question { kAlone, kJoinKey, kHashKey };
  PlanOutcome Plan(const std::string& sql, IIndexEstimates* estimates = nullptr, Question question = Question::kAlone,
                   uint64_t bound_tables = 0, uint8_t table_number = 1) {
    if (Bind(sql) != 0) return PlanOutcome{};
    return PlanBound(estimates, question, bound_tables, table_number, nullptr);
  }
  // Plans a statement with markers, given their values.
  PlanOutcome PlanWithParameters(const std::string& sql, std::span<const ValueCell> parameters) {
    if (Bind(sql, parameters) != 0) return PlanOutcome{};
    return PlanBound(nullptr, Question::kAlone, 0, 1, nullptr);
  }

  // Plans the statement bound last, as Plan does.
  PlanOutcome PlanBound(IIndexEstimates* estimates, Question question, uint64_t bound_tables, uint8_t table_number,
                        const uint8_t* join_levels) {
    PlanOutcome out;
    const QueryBlock block = Block();
    const auto clauses = Read<BlockClauses>(block.clauses);
    uint32_t item = block.first_table_ref;
    for (uint8_t n = 1; n < table_number && item != 0; ++n) item = Read<TableRef>(item).next;
    const auto from = Read<BoundTableRef>(item);
    AccessTable table;
    AccessRequest request;
    DescribeBlockTable(block, from, Table(from.object_id), table_number, table, request);
    CAccessPlan plan(&context_, document_, estimates != nullptr ? estimates : &no_estimates_);
    out.code = plan.Init(clauses.where, table, join_levels, &request);
    if (out.code != 0) return out;
    switch (question) {
      case Question::kAlone: out.code = plan.ChooseIndex(); break;
      case Question::kJoinKey: out.code = plan.FindJoinKey(bound_tables); break;
      case Question::kHashKey: out.code = plan.FindHashKey(bound_tables); break;
    }
    out.result = plan.Result();
    out.rows = plan.EstimatedRows();
    out.cost = plan.EstimatedCost();
    plan.ConsumedPredicates().ForEach([&out](uint32_t p) { out.consumed.push_back(p); });
    for (uint32_t record = out.result; record != 0 && out.records.size() < 100;) {
      PlannedRecord r;
      r.head = Read<IndexAccessRecord>(record);
      for (uint32_t part = 0; part < r.head.part_count; ++part) {
        r.parts.push_back(Read<KeyRange>(record + KeyRangeOffset(part)));
      }
      out.records.push_back(r);
      record = r.head.next;
    }
    return out;
  }

  // The text of a bound cell, read from the arena by its handle.
  std::string TextOf(const ValueCell& cell) {
    const uint8_t* place = RecordAddress(document_, KeyRangeTextHandle(cell));
    if (place == nullptr) return "<no text>";
    std::string text(reinterpret_cast<const char*>(place), cell.length);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }

  static int64_t IntOf(const ValueCell& cell) {
    return cell.type == ValueType::Int ? cell.Int() : cell.type == ValueType::Bigint ? cell.Bigint() : INT64_MIN;
  }

  // Index estimates that give one answer to every question: by default
  // none, so that every estimate comes from the table's rows and the fixed
  // shares.
  class FixedEstimates final : public IIndexEstimates {
   public:
    explicit FixedEstimates(int32_t code = kNoIndexEstimate, int64_t rows = 0) : code_(code), rows_(rows) {}
    int32_t EstimateRows(IndexInfo&, const KeyConditionList&, const ValueCell*, int32_t, int64_t& rows) override {
      rows = rows_;
      return code_;
    }
    int64_t SpreadFactor(IndexInfo&) override { return 100; }

   private:
    int32_t code_;
    int64_t rows_;
  };

  BinderCatalogue catalogue_;
  std::vector<uint8_t> buffer_;
  CServiceBson document_;
  ServerSqlParser parser_;
  FakeParseSession parse_session_;
  BinderServices services_;
  CExecuteContext context_{};
  char message_[256] = {};
  // How many values of markers or variables the last binding read (a
  // prepared statement's plan is kept only when it read none).
  uint64_t bind_value_reads_ = 0;
  FixedEstimates no_estimates_;
  int32_t next_index_id_ = 500;
};

}  // namespace trelun::testing
