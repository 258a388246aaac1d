#pragma once
// The binder fixture with tables for writes: an auto-increment column, a
// DEFAULT, ON UPDATE values, a generated column and indexes, each with the
// schema of its column definitions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/document/value_list.h"
#include "core/session/binder_records.h"
#include "core/session/insert_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {

inline constexpr int32_t kTableAi = 120;      // id AUTO_INCREMENT, b, c DEFAULT 7; primary key and unique b
inline constexpr int32_t kTableGen = 121;     // a, g generated
inline constexpr int32_t kTableStamp = 122;   // k, v, changed ON UPDATE 42
inline constexpr int32_t kTableStamp2 = 123;  // k2, w, changed2 ON UPDATE 43
inline constexpr int32_t kTableClock = 124;   // k, ts DATETIME DEFAULT and ON UPDATE CURRENT_TIMESTAMP
inline constexpr int32_t kPrimaryIndex = 900;
inline constexpr int32_t kUniqueIndex = 901;

// An assignment as the tests compare it: the column set and the position
// of its value.
struct Item {
  uint8_t column;
  uint8_t position;
  bool operator==(const Item&) const = default;
};
inline void PrintTo(const Item& item, std::ostream* out) {
  *out << "{" << int{item.column} << "," << int{item.position} << "}";
}

class WriteFixture : public BinderFixture {
 protected:
  void SetUp() override {
    BinderFixture::SetUp();
    ObjectInfo* ai = Table(kTableAi, "ai", {"id", "b", "c"});
    ai->m_nAutoIncrementField = 1;
    Definitions(ai)[2].m_bHasDefault = 1;
    StoredExpression("7", Definitions(ai)[2].m_pDefaultExpr, Definitions(ai)[2].m_nDefaultExprLen,
                     Definitions(ai)[2].m_nDefaultExprRoot);
    AddIndex(ai, kUniqueIndex, 2, 20);
    AddIndex(ai, kPrimaryIndex, 1, 15);
    ObjectInfo* gen = Table(kTableGen, "gen", {"a", "g"});
    gen->m_pFieldInfo[1].m_bExpression = 1;
    Definitions(gen)[1].m_bExpression = 1;
    for (const auto& [id, name, columns, value] :
         {std::tuple{kTableStamp, "st1", std::vector<const char*>{"k", "v", "changed"}, "42"},
          std::tuple{kTableStamp2, "st2", std::vector<const char*>{"k2", "w", "changed2"}, "43"}}) {
      ObjectInfo* stamp = Table(id, name, {columns[0], columns[1], columns[2]});
      TableFieldInfo& changed = Definitions(stamp)[2];
      StoredExpression(value, changed.m_pOnUpdateExpr, changed.m_nOnUpdateExprLen, changed.m_nOnUpdateExprRoot);
    }
    ObjectInfo* clock = Table(kTableClock, "clock", {"k", "ts"});
    clock->m_pFieldInfo[1].m_nValueType = static_cast<uint8_t>(ValueType::DateTime);
    TableFieldInfo& ts = Definitions(clock)[1];
    ts.m_nValueType = static_cast<uint8_t>(ValueType::DateTime);
    StoredExpression("CURRENT_TIMESTAMP", ts.m_pDefaultExpr, ts.m_nDefaultExprLen, ts.m_nDefaultExprRoot);
    StoredExpression("CURRENT_TIMESTAMP", ts.m_pOnUpdateExpr, ts.m_nOnUpdateExprLen, ts.m_nOnUpdateExprRoot);
    for (ObjectInfo* table : made_) catalogue_.Register(table);
    ASSERT_TRUE(catalogue_.ok());
  }

  // A table of shop with INT columns and a schema of their definitions.
  ObjectInfo* Table(int32_t id, const char* name, std::initializer_list<const char*> columns) {
    ObjectInfo* table = catalogue_.MakeTable(id, 7, name, kShop, columns);
    auto* schema = static_cast<TableSchema*>(std::calloc(1, sizeof(TableSchema)));
    InitTableSchema(schema);
    schema->m_pTableFieldInfo =
        static_cast<TableFieldInfo*>(std::calloc(table->m_nFieldArraySize, sizeof(TableFieldInfo)));
    for (uint32_t i = 0; i < table->m_nFieldArraySize; ++i) {
      TableFieldInfo& definition = schema->m_pTableFieldInfo[i];
      InitFieldDefinition(&definition);
      if (i >= table->m_nFieldNum) continue;
      definition.m_nFieldNo = static_cast<uint8_t>(i + 1);
      definition.m_nPosition = static_cast<uint8_t>(i + 1);
      definition.m_nValueType = static_cast<uint8_t>(ValueType::Int);
      std::snprintf(definition.m_sFieldName, sizeof definition.m_sFieldName, "%.31s", table->m_pFieldInfo[i].m_sFieldName);
    }
    table->m_pTableSchema = schema;
    made_.push_back(table);
    return table;
  }
  static TableFieldInfo* Definitions(ObjectInfo* table) { return table->m_pTableSchema->m_pTableFieldInfo; }

  // An index in front of the table's list.
  static void AddIndex(ObjectInfo* table, int32_t id, uint8_t kind, uint8_t key_type) {
    IndexInfo* index = NewIndexInfo();
    ASSERT_NE(index, nullptr);
    index->m_nIndexID = id;
    index->m_nObjectID = table->m_nObjectID;
    index->m_nIndexKind = kind;
    index->m_nIndexType = key_type;
    index->m_nKeyFields[0] = kind == 1 ? 1 : 2;
    index->m_pNext = table->m_pIndexList;
    table->m_pIndexList = index;
  }

  // ai's keys named as CREATE TABLE names them: PRIMARY over id, the
  // unique key b over b.
  void NameAiKeys() {
    ObjectInfo* ai = catalogue_.dictionary.FindObjectByID(kTableAi);
    ASSERT_NE(ai, nullptr);
    for (IndexInfo* index = ai->m_pIndexList; index != nullptr; index = index->m_pNext) {
      std::strcpy(index->m_sIndexName, index->m_nIndexID == kPrimaryIndex ? "PRIMARY" : "b");
    }
  }

  // An expression as a column definition stores it: the parsed records
  // of `SELECT expression`, its root the select item's expression.
  void StoredExpression(const char* expression, unsigned char*& bytes, int32_t& length, int32_t& root) {
    ASSERT_EQ(Parse(std::string("SELECT ") + expression), 0);
    const uint32_t size = Head().data_end;
    bytes = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, document_.GetBuffer() + document_.BaseOffset(), size);
    length = static_cast<int32_t>(size);
    root = static_cast<int32_t>(Read<SelectItem>(Block().first_select_item).expression);
  }

  int32_t BindWrite(const std::string& sql) { return BindAsSystem(sql); }

  std::vector<BoundAssignment> Cells(uint32_t first) {
    std::vector<BoundAssignment> out;
    for (uint32_t cell = first; cell != 0 && out.size() < 300;) {
      out.push_back(Read<BoundAssignment>(cell));
      cell = out.back().next;
    }
    return out;
  }
  InsertRecord InsertRow(uint32_t k = 0) {
    return Read<InsertRecord>(Head().first_record + k * uint32_t{sizeof(InsertRecord)});
  }
  std::vector<IndexMaintenanceRecord> IndexList(uint32_t record) {
    std::vector<IndexMaintenanceRecord> out;
    for (uint32_t at = Read<BoundTargetHead>(record).index_list; at != 0 && out.size() < 20;) {
      out.push_back(Read<IndexMaintenanceRecord>(at));
      at = out.back().next;
    }
    return out;
  }
  // The INT value an added or folded item's expression holds.
  int64_t StoredInt(uint32_t expression) {
    const ExprNodeRecord node = Read<ExprNodeRecord>(expression);
    EXPECT_EQ(node.left_kind, kOperandIsStoredValue);
    EXPECT_EQ(Read<uint8_t>(node.left), 1);  // one cell
    const ValueCell cell = Read<ValueCell>(node.left + DocumentValueList::kCellsOffset);
    return cell.type == ValueType::Int ? cell.Int() : cell.Bigint();
  }
  std::vector<Item> ItemsOf(uint32_t first) {
    std::vector<Item> out;
    for (const BoundAssignment& b : Cells(first)) out.push_back({b.column, b.position});
    return out;
  }

  std::vector<ObjectInfo*> made_;
};

}  // namespace trelun::testing
