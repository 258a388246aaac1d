// ADD INDEX on a table of the in-memory scratch: the refusals that come
// before anything is written, the names an added key gets, the record and
// its extension as a new load reads them, and a failure at each step after
// the first write leaving the file, the dictionary and the index file as
// they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/extra_json_slot.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/schema/add_index.h"
#include "server/catalog/schema/drop_index.h"
#include "server/catalog/schema/index_state.h"
#include "server/catalog/schema/rename_index.h"
#include "server/catalog/load/index_record.h"
#include "formats/system_file.h"
#include "server/catalog/tests/schema/schema_stand.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kInt = 3;
constexpr uint8_t kVarchar = 15;
constexpr uint8_t kIntKey = 11;
// The scratch file's header and maps come before its first block.
constexpr size_t kSchemaHeaderArea = 0x84000;

class CountingLock final : public SchemaObjectLock {
 public:
  int32_t LockObject(ObjectInfo&) override {
    ++held;
    return kOk;
  }
  void UnlockObject(ObjectInfo&) override { --held; }
  int32_t held = 0;
};

class AddIndexStand : public SchemaStand {
 public:
  // orders (a INT, b INT, c VARCHAR(20)) with a key b_idx on b; a primary
  // key on a when asked.
  explicit AddIndexStand(bool primary = false) {
    DefinitionBuilder d("orders");
    d.Column("a", kInt, 11).nullable = 0;
    d.Column("b", kInt, 11);
    d.Column("c", kVarchar, 20);
    if (primary) d.Key(kKeyPrimary, {1}, "", kIntKey);
    d.Key(kKeyPlain, {2}, "b_idx", kIntKey);
    d.Finish();
    EXPECT_EQ(SchemaStand::Create(d), kOk);
  }
  ~AddIndexStand() { InjectAddIndexFault(AddIndexFault::kNone); }

  ObjectInfo* Table() { return dictionary.FindObject("orders", 0); }
  int32_t Add(const std::string& name, std::vector<uint8_t> columns, uint8_t uniqueness = kKeyPlain,
              uint8_t key_type = kIntKey, int16_t first_prefix = 0) {
    IndexDefinition index{};
    index.prefixes[0] = first_prefix;
    index.object_id = Table() != nullptr ? Table()->m_nObjectID : 0;
    std::strncpy(index.index_name, name.c_str(), sizeof index.index_name - 1);
    for (size_t k = 0; k < columns.size(); ++k) index.column_numbers[k] = columns[k];
    index.uniqueness = uniqueness;
    index.key_type = key_type;
    return AddIndex(services, Call(), index);
  }
  // A statement's call, its refusal text cleared.
  SchemaCall Call() {
    SchemaCall call;
    call.stamp = ++stamp;
    call.object_lock = &lock;
    call.error_argument = error;
    call.error_argument_size = sizeof error;
    error[0] = '\0';
    return call;
  }
  std::vector<std::string> KeyNames() {
    std::vector<std::string> names;
    for (const IndexInfo* index = Table()->m_pIndexList; index != nullptr; index = index->m_pNext) {
      names.emplace_back(index->m_sIndexName, strnlen(index->m_sIndexName, sizeof index->m_sIndexName));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  const IndexInfo* Key(const std::string& name) {
    for (const IndexInfo* index = Table()->m_pIndexList; index != nullptr; index = index->m_pNext) {
      if (name == index->m_sIndexName) return index;
    }
    return nullptr;
  }

  int32_t Drop(const std::string& name) {
    const IndexInfo* index = Key(name);
    IndexDefinition definition{};
    definition.object_id = Table()->m_nObjectID;
    definition.index_id = index != nullptr ? index->m_nIndexID : 999999;
    std::strncpy(definition.index_name, name.c_str(), sizeof definition.index_name - 1);
    return DropIndex(services, Call(), definition);
  }

  int32_t SetState(const std::string& name, uint8_t state) {
    const IndexInfo* index = Key(name);
    IndexDefinition definition{};
    definition.object_id = Table()->m_nObjectID;
    definition.index_id = index != nullptr ? index->m_nIndexID : 999999;
    definition.state = state;
    std::strncpy(definition.index_name, name.c_str(), sizeof definition.index_name - 1);
    return AlterIndexState(services, Call(), definition);
  }

  int32_t Rename(const std::string& name, const std::string& to) {
    const IndexInfo* index = Key(name);
    IndexDefinition definition{};
    definition.object_id = Table()->m_nObjectID;
    definition.index_id = index != nullptr ? index->m_nIndexID : 999999;
    std::strncpy(definition.index_name, name.c_str(), sizeof definition.index_name - 1);
    std::strncpy(definition.new_name, to.c_str(), sizeof definition.new_name - 1);
    return RenameIndex(services, Call(), definition);
  }

  // The stored record of a key, and where it lies.
  IndexRecord* Record(const std::string& name, uint8_t** block = nullptr) {
    const IndexInfo* index = Key(name);
    if (index == nullptr) return nullptr;
    int32_t offset = 0;
    uint8_t* at = nullptr;
    if (blocks.ConvertDataID2Offset(index->m_nDataID, &offset, &at) != kOk) return nullptr;
    if (block != nullptr) *block = at;
    return reinterpret_cast<IndexRecord*>(at + offset);
  }

  CountingLock lock;
  char error[256] = {};
};

TEST(AddIndexTest, RefusalsComeBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    bool primary;
    std::string name;
    std::vector<uint8_t> columns;
    uint8_t uniqueness;
    uint8_t key_type;
    int32_t code;
    const char* argument;
  } cases[] = {
      {"a used name in another case", false, "B_IDX", {1}, kKeyPlain, kIntKey, kIndexNameExists, "B_IDX"},
      {"a second primary key", true, "", {3}, kKeyPrimary, 28, kMultiplePrimaryKeys, ""},
      {"an unknown column", false, "k", {1, 9}, kKeyPlain, kIntKey, kIndexFieldNotFound, ""},
      {"no column", false, "k", {}, kKeyPlain, kIntKey, kIndexFieldNotFound, ""},
      {"no key type", false, "k", {1}, kKeyPlain, 0, kIndexTypeNotSupported, ""},
      {"a hash key type", false, "k", {1}, kKeyPlain, 1, kIndexTypeNotSupported, ""},
      {"an unnamed key on a name in use", false, "b_IDX", {2}, kKeyPlain, kIntKey, kIndexNameExists, "b_IDX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddIndexStand stand(c.primary);
    ASSERT_NE(stand.Table(), nullptr);
    const std::vector<uint8_t> before = stand.bytes;
    const int32_t next = stand.NextId();
    const auto keys = stand.KeyNames();
    const int32_t saves = stand.save.saves;
    EXPECT_EQ(stand.Add(c.name, c.columns, c.uniqueness, c.key_type), c.code);
    EXPECT_STREQ(stand.error, c.argument);
    // Every record block is as it was (the header's change stamps may
    // rise, a block having been asked for; its id counter is checked
    // apart).
    size_t differs = kSchemaHeaderArea;
    while (differs < before.size() && stand.bytes[differs] == before[differs]) ++differs;
    EXPECT_EQ(differs, before.size()) << "the system file changed";
    EXPECT_EQ(stand.NextId(), next);
    EXPECT_EQ(stand.KeyNames(), keys);
    EXPECT_EQ(stand.save.saves, saves);
    EXPECT_TRUE(stand.files.builds.empty());
    EXPECT_EQ(stand.lock.held, 0);
  }
}

TEST(AddIndexTest, UnnamedKeysTakeTheirColumnsNameNumberedPastNamesInUse) {
  AddIndexStand stand;
  ASSERT_EQ(stand.Add("", {1}), kOk);
  ASSERT_EQ(stand.Add("a_3", {1}), kOk);
  ASSERT_EQ(stand.Add("", {1}), kOk);
  ASSERT_EQ(stand.Add("", {1, 2}), kOk);
  EXPECT_EQ(stand.KeyNames(), (std::vector<std::string>{"a", "a_2", "a_3", "a_4", "b_idx"}));
  // A primary key is PRIMARY, and marks its column.
  ASSERT_EQ(stand.Add("", {1}, kKeyPrimary), kOk);
  ASSERT_NE(stand.Key("PRIMARY"), nullptr);
  EXPECT_EQ(stand.Table()->m_pFieldInfo[0].m_bPrimaryKey, 1);
  EXPECT_EQ(stand.Table()->m_pFieldInfo[1].m_bPrimaryKey, 0);
  EXPECT_EQ(stand.lock.held, 0);
}

TEST(AddIndexTest, AnAddedKeyIsBuiltSavedAndLoadedAgain) {
  AddIndexStand stand;
  const int32_t saves = stand.save.saves;
  const int32_t next = stand.NextId();
  ASSERT_EQ(stand.Add("k_1", {2, 1}), kOk);
  // Its parts: the columns' value types, then the row's DataID.
  EXPECT_EQ(stand.files.last_types, (std::vector<uint8_t>{stand.Table()->m_pFieldInfo[1].m_nValueType,
                                                          stand.Table()->m_pFieldInfo[0].m_nValueType, 2}));
  ASSERT_EQ(stand.Add("u", {1}, kKeyUnique), kOk);
  EXPECT_EQ(stand.save.saves, saves + 2);
  ASSERT_EQ(stand.files.builds.size(), 2u);
  EXPECT_EQ(stand.files.builds[0], std::make_pair(next, false));
  EXPECT_EQ(stand.files.builds[1], std::make_pair(next + 1, true));
  EXPECT_EQ(stand.files.indexes.count({5, next}), 1u);
  const IndexInfo* added = stand.Key("k_1");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(stand.dictionary.FindIndexByID(next), added);
  ASSERT_EQ(stand.Load(), kOk);
  added = stand.Key("k_1");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->m_nIndexID, next);
  EXPECT_EQ(added->m_nIndexType, kIntKey);
  EXPECT_EQ(added->m_nFileNo, 5);
  EXPECT_EQ(added->m_bState, 0);
  EXPECT_EQ(added->m_nKeyFields[0], 2);
  EXPECT_EQ(added->m_nKeyFields[1], 1);
  ASSERT_NE(stand.Key("u"), nullptr);
  EXPECT_EQ(stand.Key("u")->m_nIndexKind, kKeyUnique);
}

// A key on a JSON path keeps its path in the record's extension: a load
// reads back every step (a member, an element 0 that is no "no element",
// [ANY] and a member after it), the key's part type and its name, also
// once the key is renamed to a name longer than the record's field.
TEST(AddIndexTest, AKeyOnAJsonPathKeepsItsPathThroughALoadAndARename) {
  AddIndexStand stand;
  ASSERT_TRUE(HasExtraJsonColumn(*stand.Table()));
  DefinitionBuilder records("unused");
  struct Step {
    std::string name;
    int32_t subscript;  // -1: none
  };
  const std::vector<Step> steps = {{"a", 0}, {"tags", kAnySubscript}, {"b\\\"c", -1}, {"", 3}};
  std::vector<uint8_t> path(sizeof(IndexPathHead) + steps.size() * sizeof(IndexPathStep));
  path[0] = static_cast<uint8_t>(steps.size());
  for (size_t k = 0; k < steps.size(); ++k) {
    IndexPathStep step{};
    step.key_length = static_cast<uint8_t>(steps[k].name.size());
    step.key_text = steps[k].name.empty() ? 0 : records.Text(steps[k].name);
    step.has_subscript = steps[k].subscript >= 0 ? 1 : 0;
    step.subscript = static_cast<int16_t>(steps[k].subscript >= 0 ? steps[k].subscript : 0);
    std::memcpy(path.data() + sizeof(IndexPathHead) + k * sizeof step, &step, sizeof step);
  }
  IndexDefinition index{};
  index.object_id = stand.Table()->m_nObjectID;
  index.column_numbers[0] = kJsonPathKeyColumn;
  index.key_type = 12;  // BIGINT
  index.uniqueness = kKeyUnique;
  uint8_t* place = nullptr;
  ASSERT_EQ(AllocRecord(records.arena, static_cast<uint32_t>(path.size()), place, index.path), 0);
  std::memcpy(place, path.data(), path.size());
  SchemaCall call = stand.Call();
  call.arena = &records.arena;
  ASSERT_EQ(AddIndex(stand.services, call, index), kOk);
  // Unnamed, it is named after the JSON column.
  ASSERT_NE(stand.Key("JSON"), nullptr);
  EXPECT_EQ(stand.files.last_types, (std::vector<uint8_t>{2, 2}));

  auto expect_path = [&](const std::string& name) {
    const IndexInfo* key = stand.Key(name);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->m_nKeyFields[0], kJsonPathKeyColumn);
    EXPECT_EQ(key->m_nKeyType[0], 2);
    EXPECT_EQ(key->m_nKeyPartNum, 2);
    ASSERT_NE(key->m_pKeyPath, nullptr);
    ASSERT_EQ(key->m_pKeyPath->m_nStepCount, static_cast<int32_t>(steps.size()));
    for (size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(std::string(key->m_pKeyPath->m_pSteps[k]), steps[k].name);
      const IndexKeyPathStep& info = key->m_pKeyPath->m_pStepInfo[k];
      EXPECT_EQ(info.m_nFlag, steps[k].subscript >= 0 ? 1 : 0);
      EXPECT_EQ(info.m_nArrayIndex, steps[k].subscript >= 0 ? steps[k].subscript : 0);
    }
  };
  expect_path("JSON");
  ASSERT_EQ(stand.Load(), kOk);
  expect_path("JSON");
  const std::string long_name(40, 'n');
  ASSERT_EQ(stand.Rename("JSON", long_name), kOk);
  ASSERT_EQ(stand.Load(), kOk);
  expect_path(long_name);

  // The next two unnamed path keys: the name is free again, then taken.
  ASSERT_EQ(AddIndex(stand.services, call, index), kOk);
  ASSERT_EQ(AddIndex(stand.services, call, index), kOk);
  EXPECT_NE(stand.Key("JSON"), nullptr);
  EXPECT_NE(stand.Key("JSON_2"), nullptr);
  // A path is no primary key, and a path record the call cannot read
  // refuses the key.
  index.uniqueness = kKeyPrimary;
  EXPECT_EQ(AddIndex(stand.services, call, index), kIndexTypeNotSupported);
  index.uniqueness = kKeyPlain;
  call.arena = nullptr;
  EXPECT_EQ(AddIndex(stand.services, call, index), kBadArgument);
}

TEST(AddIndexTest, NamesLongerThanTheRecordsFieldLiveWholeInTheExtension) {
  for (size_t length : {31u, 32u, 33u, 40u, 63u}) {
    SCOPED_TRACE(length);
    AddIndexStand stand;
    std::string name;
    for (size_t k = 0; k < length; ++k) name.push_back(static_cast<char>('a' + k % 26));
    ASSERT_EQ(stand.Add(name, {2}), kOk);
    ASSERT_EQ(stand.Load(), kOk);
    ASSERT_NE(stand.Key(name), nullptr);
    // A second key whose name shares the first 32 bytes is another name.
    if (length > 32) {
      std::string other = name.substr(0, 32) + "_other";
      EXPECT_EQ(stand.Add(other, {1}), kOk);
      ASSERT_EQ(stand.Load(), kOk);
      EXPECT_NE(stand.Key(other), nullptr);
      EXPECT_NE(stand.Key(name), nullptr);
    }
  }
}

TEST(AddIndexTest, AFailureAtEachStepLeavesNothing) {
  struct Case {
    const char* what;
    AddIndexFault fault;
    int32_t build_result;
    int32_t save_result;
    int32_t code;
  } cases[] = {
      {"the key's storage", AddIndexFault::kStorage, kOk, kOk, kOutOfMemory},
      {"the descriptor", AddIndexFault::kDescriptor, kOk, kOk, kOutOfMemory},
      {"the build", AddIndexFault::kBuild, kOk, kOk, kOutOfMemory},
      {"a duplicate in the rows", AddIndexFault::kNone, kDuplicateEntry, kOk, kDuplicateEntry},
      {"an all-NULL primary key", AddIndexFault::kNone, kNullPrimaryKey, kOk, kNullPrimaryKey},
      {"the injected save", AddIndexFault::kSave, kOk, kOk, kServiceWaitTimedOut},
      {"the save", AddIndexFault::kNone, kOk, kServiceWaitTimedOut, kServiceWaitTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddIndexStand stand;
    const std::vector<uint8_t> before = stand.bytes;
    const int32_t next = stand.NextId();
    const auto keys = stand.KeyNames();
    const auto storage = stand.files.indexes;
    stand.files.build_result = c.build_result;
    stand.save.result = c.save_result;
    InjectAddIndexFault(c.fault);
    EXPECT_EQ(stand.Add("u2", {2}, kKeyUnique), c.code);
    InjectAddIndexFault(AddIndexFault::kNone);
    stand.save.result = kOk;
    // Every record block is as it was (the header's change stamps may
    // rise, a block having been asked for; its id counter is checked
    // apart).
    size_t differs = kSchemaHeaderArea;
    while (differs < before.size() && stand.bytes[differs] == before[differs]) ++differs;
    EXPECT_EQ(differs, before.size()) << "the system file changed";
    EXPECT_EQ(stand.NextId(), next);
    EXPECT_EQ(stand.KeyNames(), keys);
    EXPECT_EQ(stand.dictionary.FindIndexByID(next), nullptr);
    EXPECT_EQ(stand.files.indexes, storage);
    EXPECT_EQ(stand.lock.held, 0);
    ASSERT_EQ(stand.Load(), kOk);
    EXPECT_EQ(stand.KeyNames(), keys);
    // The name and the id are free for the next statement.
    stand.files.build_result = kOk;
    ASSERT_EQ(stand.Add("u2", {2}, kKeyUnique), kOk);
    ASSERT_NE(stand.Key("u2"), nullptr);
    EXPECT_EQ(stand.Key("u2")->m_nIndexID, next);
  }
}

TEST(DropIndexTest, ADroppedKeyLeavesRecordStorageAndDictionary) {
  AddIndexStand stand;
  ASSERT_EQ(stand.Add("", {1}, kKeyPrimary), kOk);
  ASSERT_EQ(stand.Add("k_1", {2}), kOk);
  const int32_t primary = stand.Key("PRIMARY")->m_nIndexID;
  const int32_t key = stand.Key("k_1")->m_nIndexID;
  const int32_t saves = stand.save.saves;
  ASSERT_EQ(stand.Drop("k_1"), kOk);
  EXPECT_EQ(stand.save.saves, saves + 1);
  EXPECT_EQ(stand.Key("k_1"), nullptr);
  EXPECT_EQ(stand.dictionary.FindIndexByID(key), nullptr);
  EXPECT_EQ(stand.files.indexes.count({5, key}), 0u);
  // The primary key's marks go with it.
  ASSERT_EQ(stand.Drop("PRIMARY"), kOk);
  EXPECT_EQ(stand.Table()->m_pFieldInfo[0].m_bPrimaryKey, 0);
  EXPECT_EQ(stand.dictionary.FindIndexByID(primary), nullptr);
  EXPECT_EQ(stand.lock.held, 0);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.KeyNames(), std::vector<std::string>{"b_idx"});
  // The name can be used again.
  ASSERT_EQ(stand.Add("k_1", {1}), kOk);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.KeyNames(), (std::vector<std::string>{"b_idx", "k_1"}));
}

TEST(DropIndexTest, AnUnknownIndexOrAFailedSaveChangesNothing) {
  AddIndexStand stand;
  ASSERT_EQ(stand.Add("k_1", {2}), kOk);
  EXPECT_EQ(stand.Drop("nope"), kNullArgument);
  stand.save.result = kServiceWaitTimedOut;
  EXPECT_EQ(stand.Drop("k_1"), kServiceWaitTimedOut);
  stand.save.result = kOk;
  ASSERT_NE(stand.Key("k_1"), nullptr);
  EXPECT_EQ(stand.files.indexes.count({5, stand.Key("k_1")->m_nIndexID}), 1u);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_NE(stand.Key("k_1"), nullptr);
  EXPECT_EQ(stand.lock.held, 0);
}

// The primary-key marks of the columns, in the column descriptors and in
// the table schema's, follow the PRIMARY index through ADD and DROP and a
// new load of the file, whose column entries still say what CREATE TABLE
// wrote.
TEST(PrimaryKeyMarksTest, FollowThePrimaryIndexThroughAddDropAndALoad) {
  // The stand's CREATE TABLE leaves the column entries unmarked: the marks
  // come from its primary key.
  AddIndexStand stand(true);
  auto marks = [&stand] {
    std::vector<int> both;
    const ObjectInfo* table = stand.Table();
    for (uint32_t n = 0; n < table->m_nFieldNum; ++n) both.push_back(table->m_pFieldInfo[n].m_bPrimaryKey);
    const TableSchema* schema = table->m_pTableSchema;
    for (uint32_t n = 0; schema != nullptr && n < table->m_nFieldNum; ++n) {
      both.push_back(schema->m_pTableFieldInfo[n].m_bPrimaryKey);
    }
    return both;
  };
  ASSERT_NE(stand.Table()->m_pTableSchema, nullptr);
  EXPECT_EQ(marks(), (std::vector<int>{1, 0, 0, 1, 0, 0}));
  ASSERT_EQ(stand.Drop("PRIMARY"), kOk);
  EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(stand.Add("", {3, 2}, kKeyPrimary), kOk);
  EXPECT_EQ(marks(), (std::vector<int>{0, 1, 1, 0, 1, 1}));
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(marks(), (std::vector<int>{0, 1, 1, 0, 1, 1}));
  // Another key leaves them.
  ASSERT_EQ(stand.Add("u", {1}, kKeyUnique), kOk);
  ASSERT_EQ(stand.Drop("b_idx"), kOk);
  EXPECT_EQ(marks(), (std::vector<int>{0, 1, 1, 0, 1, 1}));
}

// The state is saved in the record before the descriptor takes it: a
// reload reads it back, a failed save leaves both as they were, and a
// state already held writes nothing.
TEST(IndexStateTest, VisibilityIsSavedAndLoadedAgain) {
  AddIndexStand stand;
  ASSERT_EQ(stand.Add("k_1", {2}), kOk);
  const int32_t saves = stand.save.saves;
  ASSERT_EQ(stand.SetState("k_1", kIndexInvisible), kOk);
  EXPECT_EQ(stand.save.saves, saves + 1);
  EXPECT_EQ(stand.Key("k_1")->m_bState, kIndexInvisible);
  ASSERT_EQ(stand.SetState("k_1", kIndexInvisible), kOk);
  EXPECT_EQ(stand.save.saves, saves + 1);
  ASSERT_EQ(stand.Load(), kOk);
  ASSERT_NE(stand.Key("k_1"), nullptr);
  EXPECT_EQ(stand.Key("k_1")->m_bState, kIndexInvisible);
  EXPECT_EQ(stand.Key("b_idx")->m_bState, kIndexVisible);

  stand.save.result = kServiceWaitTimedOut;
  EXPECT_EQ(stand.SetState("k_1", kIndexVisible), kServiceWaitTimedOut);
  stand.save.result = kOk;
  EXPECT_EQ(stand.Key("k_1")->m_bState, kIndexInvisible);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Key("k_1")->m_bState, kIndexInvisible);

  ASSERT_EQ(stand.SetState("k_1", kIndexVisible), kOk);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Key("k_1")->m_bState, kIndexVisible);
  EXPECT_EQ(stand.SetState("nope", kIndexInvisible), kNullArgument);
  EXPECT_EQ(stand.lock.held, 0);
}

// Every record block as it was, but for the stamp of its last change
// (a failed save may raise it).
bool SameRecords(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  constexpr size_t kBlock = 0x40000;
  for (size_t k = kSchemaHeaderArea; k < before.size(); ++k) {
    const size_t in_block = (k - kSchemaHeaderArea) % kBlock;
    const bool stamp = in_block >= offsetof(SystemBlockHead, last_change) &&
                       in_block < offsetof(SystemBlockHead, last_change) + sizeof(int64_t);
    if (!stamp && before[k] != after[k]) return false;
  }
  return true;
}

std::string NameOfLength(size_t length, char first) {
  std::string name;
  for (size_t k = 0; k < length; ++k) name.push_back(static_cast<char>(first + k % 26));
  return name;
}

// A rename writes the record's 32-byte field and, for a longer name, a
// 64-byte area the record points at: made for a record that had none
// (a bare name area, or a new extension that keeps the key's prefix
// lengths), rewritten when there is one. Each case renames twice and
// reloads the file after each rename.
TEST(RenameIndexTest, LongAndShortNamesSurviveAReloadWithTheKeysPrefix) {
  struct Case {
    const char* what;
    size_t first, second, third;  // name lengths: as added, then two renames
    int16_t prefix;
    uint8_t layout;               // of the record after the last rename
  } cases[] = {
      {"short to long to longer", 5, 40, 63, 0, kIndexLongNameOnly},
      {"short to long to short", 5, 40, 8, 0, kIndexLongNameOnly},
      {"exactly the field, then one past it", 32, 32, 33, 0, kIndexLongNameOnly},
      {"long as added, renamed long then short", 50, 45, 3, 0, kIndexFullExtension},
      {"a prefix key, short to long", 5, 6, 40, 7, kIndexFullExtension},
      {"a prefix key, long to short", 5, 40, 6, 7, kIndexFullExtension},
      {"short names stay without an area", 5, 10, 32, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddIndexStand stand;
    std::string name = NameOfLength(c.first, 'a');
    const uint8_t column = c.prefix != 0 ? 3 : 2;
    ASSERT_EQ(stand.Add(name, {column}, kKeyPlain, kIntKey, c.prefix), kOk);
    const int32_t id = stand.Key(name)->m_nIndexID;
    for (size_t length : {c.second, c.third}) {
      const std::string to = NameOfLength(length, static_cast<char>('b' + length % 3));
      const int32_t saves = stand.save.saves;
      ASSERT_EQ(stand.Rename(name, to), kOk) << to;
      EXPECT_EQ(stand.save.saves, saves + 1);
      EXPECT_EQ(stand.Key(name), nullptr);
      ASSERT_EQ(stand.Load(), kOk);
      const IndexInfo* renamed = stand.Key(to);
      ASSERT_NE(renamed, nullptr) << to;
      EXPECT_EQ(renamed->m_nIndexID, id);
      EXPECT_EQ(stand.dictionary.FindIndexByID(id), renamed);
      if (c.prefix != 0) {
        EXPECT_EQ(renamed->m_nKeyLength[0], c.prefix);
      }
      const IndexRecord* record = stand.Record(to);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(std::string(ReadTextField(record->name)), to.substr(0, 32));
      name = to;
    }
    EXPECT_EQ(stand.Record(name)->extension_layout, c.layout);
    EXPECT_EQ(stand.KeyNames(), (std::vector<std::string>{"b_idx", name}));
    EXPECT_EQ(stand.lock.held, 0);
  }
}

TEST(RenameIndexTest, RefusedAndFailedRenamesChangeNothing) {
  struct Case {
    const char* what;
    std::string to;
    bool key_path;  // the record's extension offset names a key path list
    int32_t save_result;
    int32_t code;
  } cases[] = {
      {"a name another key has, in another case", "B_IDX", false, kOk, kIndexNameExists},
      {"an empty name", "", false, kOk, kBadArgument},
      {"a failed save of a short name", "k2", false, kServiceWaitTimedOut, kServiceWaitTimedOut},
      {"a failed save of a long name", NameOfLength(40, 'q'), false, kServiceWaitTimedOut, kServiceWaitTimedOut},
      {"a key path beside a long name", NameOfLength(33, 'j'), true, kOk, kBlockDataLocationIncorrect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddIndexStand stand;
    ASSERT_EQ(stand.Add("k_1", {2}), kOk);
    if (c.key_path) {
      uint8_t* block = nullptr;
      IndexRecord* record = stand.Record("k_1", &block);
      ASSERT_NE(record, nullptr);
      record->extension = LAYOUT_LOAD(block, SystemBlockHead, variable_start);
    }
    const std::vector<uint8_t> before = stand.bytes;
    stand.save.result = c.save_result;
    EXPECT_EQ(stand.Rename("k_1", c.to), c.code);
    stand.save.result = kOk;
    EXPECT_TRUE(SameRecords(before, stand.bytes)) << "the system file changed";
    EXPECT_NE(stand.Key("k_1"), nullptr);
    EXPECT_EQ(stand.KeyNames(), (std::vector<std::string>{"b_idx", "k_1"}));
    EXPECT_EQ(stand.lock.held, 0);
  }
  // A short name needs no area, so a key path does not stand in its way.
  AddIndexStand stand;
  ASSERT_EQ(stand.Add("k_1", {2}), kOk);
  uint8_t* block = nullptr;
  IndexRecord* record = stand.Record("k_1", &block);
  record->extension = LAYOUT_LOAD(block, SystemBlockHead, variable_start);
  EXPECT_EQ(stand.Rename("k_1", NameOfLength(32, 'j')), kOk);
  EXPECT_EQ(stand.Record(NameOfLength(32, 'j'))->extension, LAYOUT_LOAD(block, SystemBlockHead, variable_start));
}

}  // namespace
}  // namespace trelun::testing
