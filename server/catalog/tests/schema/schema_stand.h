/*
 * Collects the parts of a CREATE TABLE and lays them out as linked records in one arena, then
 * hands that arena to the catalog as a call. Columns, keys, checks and foreign keys wait in
 * vectors, while texts, defaults and member lists go into the arena at once and are known by their
 * handles. Finish turns the vectors into records chained by handle, with 0 as the end of a chain,
 * and stores the chain heads in the table record. A test therefore declares everything first,
 * calls Finish once and creates the table last; a later change to a vector no longer reaches the
 * arena.
 */
#pragma once
// The in-memory CREATE TABLE scratch checked by the test framework, and
// CREATE TABLE definitions built into a statement arena as the parser
// leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/document/base_bson.h"
#include "core/session/ddl_records.h"
#include "core/session/foreign_key_records.h"
#include "core/session/statement_records.h"
#include "server/catalog/tests/support/schema_scratch.h"

namespace trelun::testing {

// The parser's records, appended to one arena.
class DefinitionBuilder {
 public:
  explicit DefinitionBuilder(const char* name) {
    // The 8 bytes use up the start of the arena, so that a handle of 0 can mean "none" in next,
    // first_column and the other links.
    uint8_t* place = nullptr;
    uint32_t unused = 0;
    EXPECT_EQ(AllocRecord(arena, 8, place, unused), 0);  // no record at handle 0
    CreateTableRecord t{};
    t.object_kind = kTableObjectKind;
    t.storage = kTableStorage;
    std::strncpy(t.name, name, sizeof t.name - 1);
    table = Append(t);
  }

  // Record and tail share one allocation, the tail directly behind the record, because variable
  // parts such as member pairs or column lists are stored without a handle of their own.
  template <typename R>
  uint32_t Append(const R& record, const void* tail = nullptr, uint32_t tail_size = 0) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena, static_cast<uint32_t>(sizeof(R)) + tail_size, place, handle), 0);
    StoreRecord(place, record);
    if (tail_size != 0) std::memcpy(place + sizeof(R), tail, tail_size);
    return handle;
  }
  uint32_t Text(const std::string& text) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena, static_cast<uint32_t>(text.size() + 1), place, handle), 0);
    std::memcpy(place, text.c_str(), text.size() + 1);
    return handle;
  }
  CreateTableRecord Table() const { return LoadRecord<CreateTableRecord>(arena.ConvertOffset2Addr(table)); }
  void SetTable(const CreateTableRecord& t) { StoreRecord(arena.ConvertOffset2Addr(table), t); }

  // Numbers count from 1, and AppendForeign relies on that when it looks up number - 1. The
  // reference points into the vector and holds only until the next Column call, which may move the
  // elements. A name that fills the field is stored without a NUL.
  ColumnDefinition& Column(const char* name, uint8_t type, int32_t length = 0) {
    ColumnDefinition c{};
    c.number = static_cast<uint8_t>(columns.size() + 1);
    c.type_code = type;
    c.nullable = 1;
    c.length = length;
    std::memcpy(c.name, name, std::min(sizeof c.name, std::strlen(name)));
    columns.push_back(c);
    return columns.back();
  }
  // DEFAULT text (with its NUL) and a compiled area of `area` bytes.
  uint32_t Default(const std::string& text, uint32_t area = 4, const std::string& on_update = "") {
    DefaultValueRecord value{};
    value.text = Text(text);
    value.text_size = static_cast<int32_t>(text.size() + 1);
    if (!on_update.empty()) {
      value.update_text = Text(on_update);
      value.update_text_size = static_cast<int32_t>(on_update.size() + 1);
      // Text adds a NUL to the five letters, which makes the 6 bytes stated as the area size
      // below.
      value.update_area = Text(std::string(5, 'U'));
      value.update_area_size = 6;
      value.update_root = 1;
    }
    value.area_size = static_cast<int32_t>(area);
    value.root = 1;
    const std::vector<uint8_t> bytes(area, 'Q');
    return Append(value, bytes.data(), area);
  }
  // Each text goes into the arena first and the pairs gather in a local vector, since head and
  // pairs must end up side by side with no text between them.
  uint32_t Members(const std::vector<std::string>& members) {
    std::vector<uint8_t> pairs;
    EnumValueListHead head{};
    // The count is one more than the pairs that follow: two members store 3. The lengths in the
    // pairs include the NUL, so "red" has length 4.
    head.count = static_cast<int32_t>(members.size() + 1);
    for (const std::string& m : members) {
      EnumValuePair pair{static_cast<int32_t>(m.size() + 1), Text(m)};
      pairs.insert(pairs.end(), reinterpret_cast<uint8_t*>(&pair), reinterpret_cast<uint8_t*>(&pair) + sizeof pair);
    }
    return Append(head, pairs.data(), static_cast<uint32_t>(pairs.size()));
  }
  // Columns are given by number, and places not filled stay 0. As with Column, the reference holds
  // only until the next key is added.
  ObjectKeyRecord& Key(uint8_t uniqueness, std::vector<uint8_t> cols, const char* name = "", uint8_t type = 20) {
    ObjectKeyRecord k{};
    k.uniqueness = uniqueness;
    k.key_type = type;
    std::strncpy(k.name, name, sizeof k.name - 1);
    for (size_t i = 0; i < cols.size(); ++i) k.columns[i] = cols[i];
    keys.push_back(k);
    return keys.back();
  }
  void Check(const char* name, uint32_t bytes) {
    CheckConstraintRecord c{};
    c.area_size = static_cast<int32_t>(bytes);
    std::strncpy(c.name, name, sizeof c.name - 1);
    checks.push_back(c);
    // Kept in step with checks: Finish reads the size of check i from the same index here.
    check_areas.push_back(bytes);
  }
  // FOREIGN KEY name (columns) REFERENCES parent (referenced columns, none
  // for all) ON DELETE / ON UPDATE.
  struct Foreign {
    Foreign(std::string n, std::vector<uint8_t> c, std::string p, std::vector<std::string> r,
            uint8_t d = kReferenceRestrict, uint8_t u = kReferenceRestrict, std::string db = "")
        : name(std::move(n)), columns(std::move(c)), parent(std::move(p)), referenced(std::move(r)), on_delete(d),
          on_update(u), database(std::move(db)) {}
    std::string name;
    std::vector<uint8_t> columns;
    std::string parent;
    std::vector<std::string> referenced;
    uint8_t on_delete = kReferenceRestrict;
    uint8_t on_update = kReferenceRestrict;
    std::string database;
  };
  void ForeignKey(const Foreign& key) { foreign.push_back(key); }
  // Links everything into the table record: columns in order, keys newest
  // first, checks in order, foreign keys in order.
  uint32_t Finish() {
    // Starts from the record in the arena, so that fields a test has changed through SetTable are
    // kept.
    CreateTableRecord t = Table();
    t.column_count = static_cast<uint8_t>(columns.size());
    uint32_t next = 0;
    // Walks backwards so that the handle of the following column is known when a record is
    // written. Of columns 1, 2, 3, the third is appended first with next 0, and the handle of the
    // first ends up in first_column.
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
      it->next = next;
      next = Append(*it);
    }
    t.first_column = next;
    uint32_t previous = 0;
    // Walks forwards, unlike the columns, so the key added last becomes the head of the chain.
    for (ObjectKeyRecord& k : keys) {
      k.next = previous;
      previous = Append(k);
    }
    t.first_key = previous;
    next = 0;
    for (size_t i = checks.size(); i-- > 0;) {
      checks[i].next = next;
      // Each check gets its own filler, 'C' for the first and 'D' for the second, so that mixed-up
      // areas can be told apart.
      const std::vector<uint8_t> area(check_areas[i], static_cast<uint8_t>('C' + i));
      next = Append(checks[i], area.data(), check_areas[i]);
    }
    t.first_check = next;
    next = 0;
    for (size_t i = foreign.size(); i-- > 0;) next = AppendForeign(foreign[i], next);
    t.first_foreign_key = next;
    SetTable(t);
    return table;
  }
  uint32_t AppendForeign(const Foreign& key, uint32_t next) {
    ReferencedTableRecord parent{};
    parent.column_count = static_cast<uint8_t>(key.referenced.size());
    parent.delete_action = key.on_delete;
    parent.update_action = key.on_update;
    std::strncpy(parent.table_name, key.parent.c_str(), sizeof parent.table_name - 1);
    std::strncpy(parent.database_name, key.database.c_str(), sizeof parent.database_name - 1);
    std::vector<ReferencedColumn> referenced(key.referenced.size());
    for (size_t k = 0; k < referenced.size(); ++k) {
      std::strncpy(referenced[k].name, key.referenced[k].c_str(), sizeof referenced[k].name);
    }
    // Appended before the foreign key, whose record needs this handle. With no referenced columns
    // the count is 0 and the record has no tail.
    const uint32_t parent_at = Append(parent, referenced.data(), static_cast<uint32_t>(referenced.size() * sizeof(ReferencedColumn)));
    ForeignKeyRecord record{};
    record.column_count = static_cast<uint8_t>(key.columns.size());
    std::strncpy(record.constraint_name, key.name.c_str(), sizeof record.constraint_name - 1);
    record.referenced_table = parent_at;
    record.next = next;
    std::vector<ForeignKeyColumn> own(key.columns.size());
    for (size_t k = 0; k < own.size(); ++k) {
      own[k].number = key.columns[k];
      // The name comes from the declared columns, so number 1 reads index 0, and each number must
      // belong to a column declared before Finish.
      std::memcpy(own[k].name, columns[key.columns[k] - 1].name, sizeof own[k].name);
    }
    return Append(record, own.data(), static_cast<uint32_t>(own.size() * sizeof(ForeignKeyColumn)));
  }

  CBaseBson arena;
  uint32_t table = 0;
  std::vector<ColumnDefinition> columns;
  std::vector<ObjectKeyRecord> keys;
  std::vector<CheckConstraintRecord> checks;
  std::vector<uint32_t> check_areas;
  std::vector<Foreign> foreign;
};

class SchemaStand : public SchemaScratch {
 public:
  SchemaStand() { EXPECT_EQ(setup_result, kOk); }

  // The call points at the builder's arena, so the builder has to outlive it. Each call takes a
  // new stamp, the first being 0x1001.
  AddTableCall Call(DefinitionBuilder& d) {
    AddTableCall call;
    call.arena = &d.arena;
    call.table = d.table;
    call.stamp = ++stamp;
    return call;
  }
  using SchemaScratch::Create;
  int32_t Create(DefinitionBuilder& d) { return Create(Call(d)); }

  int64_t stamp = 0x1000;
};

}  // namespace trelun::testing
