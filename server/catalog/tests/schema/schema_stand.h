#pragma once
// A system file with one database, a dictionary loaded from it, the
// system blocks over it, fake data and index files, and CREATE TABLE
// definitions built into a statement arena as the parser leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/locks/lock_pair.h"
#include "core/session/ddl_records.h"
#include "core/session/statement_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/layout_field.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/schema/create_table.h"
#include "server/system/system_blocks.h"

namespace trelun::testing {

inline constexpr int64_t kSchemaImageSize = 0x84000 + 24 * 0x40000;
inline constexpr int64_t kSchemaStamp = 0x500;

class FakeSchemaFiles final : public SchemaFileTable, public IndexFileTable {
 public:
  uint8_t types[256] = {};
  std::set<std::pair<uint8_t, int32_t>> objects;
  std::set<std::pair<uint8_t, int32_t>> indexes;
  std::vector<uint8_t> last_types;
  int32_t last_key_size = 0;
  uint64_t counters[2] = {};

  uint8_t FileType(uint8_t slot) override { return types[slot]; }
  int32_t FindFileByName(const char* name, uint8_t* slot) override {
    // Names are "f<slot>".
    if (name[0] != 'f') return 103;
    const int n = std::atoi(name + 1);
    if (n <= 0 || n > 255 || types[n] == 0) return 103;
    *slot = static_cast<uint8_t>(n);
    return kOk;
  }
  int32_t CheckFile(uint8_t slot) override { return types[slot] != 0 ? kOk : kNullArgument; }
  int32_t CreateObject(uint8_t slot, int32_t id, uint8_t, int64_t auto_increment, CreatedTableStorage* made) override {
    objects.insert({slot, id});
    counters[1] = static_cast<uint64_t>(auto_increment);
    made->row_count = &counters[0];
    made->auto_increment = &counters[1];
    return kOk;
  }
  int32_t CreateIndex(uint8_t slot, int32_t id, uint8_t parts, const uint8_t* list) override {
    indexes.insert({slot, id});
    last_types.assign(list, list + parts);
    return kOk;
  }
  int32_t CreateHashIndex(uint8_t slot, int32_t id, int32_t size) override {
    indexes.insert({slot, id});
    last_key_size = size;
    return kOk;
  }
  int32_t DropObject(uint8_t slot, int32_t id) override {
    objects.erase({slot, id});
    return kOk;
  }
  int32_t DropIndex(uint8_t slot, int32_t id) override {
    indexes.erase({slot, id});
    return kOk;
  }
  int32_t AttachIndex(uint8_t, IndexInfo*) override { return kOk; }
};

class FakeSave final : public SystemFileSave {
 public:
  int32_t saves = 0;
  int32_t SaveSystemFile() override {
    ++saves;
    return kOk;
  }
};

// The parser's records, appended to one arena.
class DefinitionBuilder {
 public:
  explicit DefinitionBuilder(const char* name) {
    uint8_t* place = nullptr;
    uint32_t unused = 0;
    EXPECT_EQ(AllocRecord(arena, 8, place, unused), 0);  // no record at handle 0
    CreateTableRecord t{};
    t.object_kind = kTableObjectKind;
    t.storage = kTableStorage;
    std::strncpy(t.name, name, sizeof t.name - 1);
    table = Append(t);
  }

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
      value.update_area = Text(std::string(5, 'U'));
      value.update_area_size = 6;
      value.update_root = 1;
    }
    value.area_size = static_cast<int32_t>(area);
    value.root = 1;
    const std::vector<uint8_t> bytes(area, 'Q');
    return Append(value, bytes.data(), area);
  }
  uint32_t Members(const std::vector<std::string>& members) {
    std::vector<uint8_t> pairs;
    EnumValueListHead head{};
    head.count = static_cast<int32_t>(members.size() + 1);
    for (const std::string& m : members) {
      EnumValuePair pair{static_cast<int32_t>(m.size() + 1), Text(m)};
      pairs.insert(pairs.end(), reinterpret_cast<uint8_t*>(&pair), reinterpret_cast<uint8_t*>(&pair) + sizeof pair);
    }
    return Append(head, pairs.data(), static_cast<uint32_t>(pairs.size()));
  }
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
    check_areas.push_back(bytes);
  }
  // Links everything into the table record: columns in order, keys newest
  // first, checks in order.
  uint32_t Finish() {
    CreateTableRecord t = Table();
    t.column_count = static_cast<uint8_t>(columns.size());
    uint32_t next = 0;
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
      it->next = next;
      next = Append(*it);
    }
    t.first_column = next;
    uint32_t previous = 0;
    for (ObjectKeyRecord& k : keys) {
      k.next = previous;
      previous = Append(k);
    }
    t.first_key = previous;
    next = 0;
    for (size_t i = checks.size(); i-- > 0;) {
      checks[i].next = next;
      const std::vector<uint8_t> area(check_areas[i], static_cast<uint8_t>('C' + i));
      next = Append(checks[i], area.data(), check_areas[i]);
    }
    t.first_check = next;
    SetTable(t);
    return table;
  }

  CBaseBson arena;
  uint32_t table = 0;
  std::vector<ColumnDefinition> columns;
  std::vector<ObjectKeyRecord> keys;
  std::vector<CheckConstraintRecord> checks;
  std::vector<uint32_t> check_areas;
};

class SchemaStand {
 public:
  SchemaStand() : bytes(kSchemaImageSize, 0), blocks(allocation_lock) {
    const SystemFileImage file = image();
    WriteSystemFileGeometry(file, kSchemaImageSize, kSchemaStamp);
    LAYOUT_STORE(file.header(), SystemFileHeader, next_object_id, 120);
    DatabaseRecord database{};
    std::memcpy(database.name, "Trelun", 6);
    database.charset = database.collation = 33;
    SystemBlockRef block;
    EXPECT_EQ(AllocateSystemBlock(file, 11, 4096, kSchemaStamp, &block), 0);
    AddedRecord added;
    EXPECT_EQ(AddSystemRecord(file, block.data, {reinterpret_cast<const uint8_t*>(&database), sizeof database}, {},
                              kSchemaStamp, &added),
              0);
    files.types[3] = 10;  // TABLEFILE
    files.types[5] = 11;  // INDEXFILE
    dictionary.SetIndexFileTable(&files);
    Load();
    services.blocks = &blocks;
    services.dictionary = &dictionary;
    services.files = &files;
    services.save = &save;
    services.dictionary_lock = &dictionary_lock;
    services.default_max_trans = 8;
  }
  ~SchemaStand() {
    dictionary.ClearDictionary();
    DrainRetired();
  }

  SystemFileImage image() { return SystemFileImage(bytes.data(), bytes.size()); }
  // (Re)loads the dictionary from the file, as a start does.
  int32_t Load() {
    dictionary.ClearDictionary();
    file_image = image();
    EXPECT_EQ(blocks.Reset(&file_image), kOk);
    return dictionary.LoadDictionary(file_image, &blocks.block_map(), nullptr);
  }
  CreateTableCall Call(DefinitionBuilder& d) {
    CreateTableCall call;
    call.arena = &d.arena;
    call.table = d.table;
    call.stamp = ++stamp;
    return call;
  }
  int32_t Create(DefinitionBuilder& d) {
    const CreateTableCall call = Call(d);
    const int32_t rc = ProcessAddTable(services, call);
    return rc != kOk ? rc : AddTable(services, call);
  }
  int32_t NextId() { return LAYOUT_LOAD(image().header(), SystemFileHeader, next_object_id); }

  std::vector<uint8_t> bytes;
  SystemFileImage file_image{nullptr, 0};
  LockPair allocation_lock;
  LockPair dictionary_lock;
  SystemBlocks blocks;
  CDictionaryManage dictionary;
  FakeSchemaFiles files;
  FakeSave save;
  SchemaServices services;
  int64_t stamp = 0x1000;
};

}  // namespace trelun::testing
