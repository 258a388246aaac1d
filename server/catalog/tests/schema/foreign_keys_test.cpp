// Foreign keys of CREATE TABLE and DROP TABLE: what is refused before
// anything is written, the records and the entries on both tables (alike
// after a reload), keys on the table itself and keys pending under
// FOREIGN_KEY_CHECKS=0, and a drop of either table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/load/foreign_key_record.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/schema/rename_table.h"
#include "server/catalog/tests/schema/schema_stand.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kLong = 3, kVarchar = 15, kDate = 10;

class KeyStand : public SchemaStand {
 public:
  // p (id INT NOT NULL PRIMARY KEY, code VARCHAR(8), day DATE, KEY (code, day)).
  void Parent(const char* name = "p") {
    DefinitionBuilder d(name);
    d.Column("id", kLong, 10).nullable = 0;
    d.Column("code", kVarchar, 8);
    d.Column("day", kDate);
    d.Key(kKeyPrimary, {1});
    d.Key(kKeyPlain, {2, 3});
    d.Finish();
    ASSERT_EQ(SchemaStand::Create(d), kOk);
  }
  // c (id INT, pid INT, code VARCHAR(8), day DATE) with `key`.
  int32_t Child(const DefinitionBuilder::Foreign& key, bool checks = true, const char* name = "c") {
    DefinitionBuilder d(name);
    d.Column("id", kLong, 10).nullable = 0;
    d.Column("pid", kLong, 10);
    d.Column("code", kVarchar, 8);
    d.Column("day", kDate);
    d.Key(kKeyPrimary, {1});
    d.ForeignKey(key);
    d.Finish();
    AddTableCall call = Call(d);
    call.foreign_key_checks = checks;
    return SchemaStand::Create(call);
  }
  int32_t Drop(const char* name, bool checks = true) {
    SchemaCall call;
    call.stamp = ++stamp;
    call.foreign_key_checks = checks;
    const DropTarget target{name};
    int32_t dropped = 0;
    return DropTables(services, call, &target, 1, &dropped);
  }
  ObjectInfo* Find(const char* name) { return dictionary.FindObject(name, 0); }
  int32_t LiveKeys() {
    int32_t live = 0;
    (void)ForEachSystemRecord(image(), system_kind::kForeignKeys, [&](const SystemBlockRef&, int32_t, uint8_t* at) {
      live += at[offsetof(StoredForeignKeyRecord, deleted)] == 0 ? 1 : 0;
      return 0;
    });
    return live;
  }
};

int Count(const ForeignKeyInfo* list) {
  int n = 0;
  for (; list != nullptr; list = list->m_pNext) ++n;
  return n;
}

TEST(ForeignKeyDdl, KeysThatCannotBeMadeAreRefusedBeforeAnyWrite) {
  using F = DefinitionBuilder::Foreign;
  const struct {
    const char* what;
    F key;
    int32_t code;
  } cases[] = {
      {"no such table", {"k", {2}, "nothing", {"id"}}, kForeignKeyInvalid},
      {"no such column", {"k", {2}, "p", {"nothing"}}, kForeignKeyInvalid},
      {"no key leads with the column", {"k", {4}, "p", {"day"}}, kForeignKeyInvalid},
      {"a key's second column alone", {"k", {3, 4}, "p", {"day", "code"}}, kForeignKeyInvalid},
      {"types that do not compare", {"k", {3}, "p", {"id"}}, kForeignKeyInvalid},
      {"fewer referenced columns", {"k", {2, 3}, "p", {"id"}}, kForeignKeyInvalid},
      {"SET NULL on NOT NULL", {"k", {1}, "p", {"id"}, kReferenceSetNull}, kForeignKeyInvalid},
      {"no such database", {"k", {2}, "p", {"id"}, 0, 0, "nodb"}, kForeignKeyInvalid},
      // Without referenced columns all of p's are meant: three for one.
      {"all of the referenced columns", {"k", {2}, "p", {}}, kForeignKeyInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyStand stand;
    stand.Parent();
    const std::vector<uint8_t> before = stand.bytes;
    EXPECT_EQ(stand.Child(c.key), c.code);
    EXPECT_EQ(stand.bytes, before);
    EXPECT_EQ(stand.Find("c"), nullptr);
    EXPECT_EQ(stand.Find("p")->m_pReferencedBy, nullptr);
  }
  // Two keys of one name.
  KeyStand stand;
  stand.Parent();
  DefinitionBuilder d("c");
  d.Column("pid", kLong, 10);
  d.ForeignKey({"k", {1}, "p", {"id"}});
  d.ForeignKey({"K", {1}, "p", {"id"}});
  d.Finish();
  EXPECT_EQ(stand.Create(d), kForeignKeyNameExists);
}

TEST(ForeignKeyDdl, RecordsAndEntriesSurviveAReload) {
  KeyStand stand;
  stand.Parent();
  ASSERT_EQ(stand.Child({"fk", {3, 4}, "p", {"code", "day"}, kReferenceCascade, kReferenceSetNull}), kOk);
  for (const bool reloaded : {false, true}) {
    SCOPED_TRACE(reloaded);
    if (reloaded) ASSERT_EQ(stand.Load(), kOk);
    ObjectInfo* p = stand.Find("p");
    ObjectInfo* c = stand.Find("c");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(Count(c->m_pForeignKeys), 1);
    ASSERT_EQ(Count(p->m_pReferencedBy), 1);
    const ForeignKeyInfo& own = *c->m_pForeignKeys;
    EXPECT_STREQ(own.m_sForeignKeyName, "fk");
    EXPECT_EQ(own.m_nRefObjectID, p->m_nObjectID);
    EXPECT_EQ(own.m_nFieldCount, 2);
    EXPECT_EQ(own.m_nFieldNos[0], 3);
    EXPECT_EQ(own.m_nFieldNos[1], 4);
    EXPECT_EQ(own.m_nRefFieldNos[0], 2);
    EXPECT_EQ(own.m_nRefFieldNos[1], 3);
    EXPECT_STREQ(own.m_sRefFieldNames[1], "day");
    EXPECT_EQ(own.m_nDeleteAction, kReferenceCascade);
    EXPECT_EQ(own.m_nUpdateAction, kReferenceSetNull);
    const ForeignKeyInfo& mirrored = *p->m_pReferencedBy;
    EXPECT_EQ(mirrored.m_nDataID, own.m_nDataID);
    EXPECT_EQ(mirrored.m_nRefObjectID, c->m_nObjectID);
    EXPECT_EQ(mirrored.m_nRefFieldNos[0], 3);
  }
}

TEST(ForeignKeyDdl, ATableReferencingItselfAndAKeyWaitingForItsTable) {
  KeyStand stand;
  DefinitionBuilder self("tree");
  self.Column("id", kLong, 10).nullable = 0;
  self.Column("parent", kLong, 10);
  self.Key(kKeyPrimary, {1});
  self.ForeignKey({"up", {2}, "TREE", {"id"}, kReferenceCascade});
  self.Finish();
  ASSERT_EQ(stand.Create(self), kOk);
  ObjectInfo* tree = stand.Find("tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Count(tree->m_pForeignKeys), 1);
  EXPECT_EQ(Count(tree->m_pReferencedBy), 1);
  EXPECT_EQ(tree->m_pForeignKeys->m_nRefObjectID, tree->m_nObjectID);
  // A table referencing itself can be dropped.
  EXPECT_EQ(stand.Drop("tree"), kOk);
  EXPECT_EQ(stand.LiveKeys(), 0);

  // Without referenced columns: all of the table's, here its one.
  DefinitionBuilder solo("solo");
  solo.Column("id", kLong, 10).nullable = 0;
  solo.Key(kKeyPrimary, {1});
  solo.Finish();
  ASSERT_EQ(stand.Create(solo), kOk);
  ASSERT_EQ(stand.Child({"all", {2}, "solo", {}}, true, "d"), kOk);
  EXPECT_STREQ(stand.Find("d")->m_pForeignKeys->m_sRefFieldNames[0], "id");
  EXPECT_EQ(stand.Find("d")->m_pForeignKeys->m_nRefFieldNos[0], 1);

  ASSERT_EQ(stand.Child({"later", {2}, "p", {"id"}}, false), kOk);
  ObjectInfo* c = stand.Find("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_pForeignKeys->m_nRefObjectID, 0);
  const ForeignKeyReference* pending = stand.dictionary.FindForeignKeyReferences("p", 0);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->m_nObjectID, c->m_nObjectID);
  ASSERT_EQ(stand.Load(), kOk);
  ASSERT_NE(stand.dictionary.FindForeignKeyReferences("p", 0), nullptr);

  // The table made later takes the key: record and entry get its id and
  // column numbers, it gets the mirrored entry, nothing waits any more.
  stand.Parent();
  ObjectInfo* p = stand.Find("p");
  c = stand.Find("c");
  ASSERT_NE(p, nullptr);
  for (const bool reloaded : {false, true}) {
    SCOPED_TRACE(reloaded);
    if (reloaded) {
      ASSERT_EQ(stand.Load(), kOk);
      p = stand.Find("p");
      c = stand.Find("c");
    }
    EXPECT_EQ(stand.dictionary.FindForeignKeyReferences("p", 0), nullptr);
    ASSERT_EQ(Count(c->m_pForeignKeys), 1);
    EXPECT_EQ(c->m_pForeignKeys->m_nRefObjectID, p->m_nObjectID);
    EXPECT_EQ(c->m_pForeignKeys->m_nRefFieldNos[0], 1);
    ASSERT_EQ(Count(p->m_pReferencedBy), 1);
    EXPECT_EQ(p->m_pReferencedBy->m_nRefObjectID, c->m_nObjectID);
  }
}

TEST(ForeignKeyDdl, AReferencedTableIsDroppedOnlyWithChecksOff) {
  KeyStand stand;
  stand.Parent();
  ASSERT_EQ(stand.Child({"fk", {2}, "p", {"id"}}), kOk);
  EXPECT_EQ(stand.Drop("p"), kForeignKeyConstraint);
  ASSERT_NE(stand.Find("p"), nullptr);
  // Nor is it emptied: its children's rows would lose their parents.
  SchemaCall truncate;
  truncate.stamp = ++stand.stamp;
  EXPECT_EQ(TruncateTable(stand.services, truncate, DropTarget{"p"}), kForeignKeyConstraint);
  truncate.foreign_key_checks = false;
  EXPECT_EQ(TruncateTable(stand.services, truncate, DropTarget{"p"}), kOk);
  // The child goes freely and takes its key off the parent.
  ASSERT_EQ(stand.Drop("c"), kOk);
  EXPECT_EQ(stand.Find("p")->m_pReferencedBy, nullptr);
  EXPECT_EQ(stand.LiveKeys(), 0);

  ASSERT_EQ(stand.Child({"fk", {2}, "p", {"id"}}), kOk);
  ASSERT_EQ(stand.Drop("p", false), kOk);
  // The child's key waits for a table of its parent's name, in memory and
  // in its record.
  ObjectInfo* c = stand.Find("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_pForeignKeys->m_nRefObjectID, 0);
  EXPECT_NE(stand.dictionary.FindForeignKeyReferences("p", 0), nullptr);
  EXPECT_EQ(stand.LiveKeys(), 1);
  ASSERT_EQ(stand.Load(), kOk);
  EXPECT_EQ(stand.Find("c")->m_pForeignKeys->m_nRefObjectID, 0);
  EXPECT_NE(stand.dictionary.FindForeignKeyReferences("p", 0), nullptr);
}

// RENAME TABLE keeps the references: the keys name the new name, in their
// records (a reload) and entries (SHOW CREATE TABLE, a dump).
TEST(ForeignKeyDdl, ARenamedTableKeepsItsReferences) {
  KeyStand stand;
  stand.Parent();
  ASSERT_EQ(stand.Child({"fk", {2}, "p", {"id"}}), kOk);
  SchemaCall call;
  call.stamp = ++stand.stamp;
  const RenamePair pairs[] = {{nullptr, "p", nullptr, "parents"}, {nullptr, "c", nullptr, "children"}};
  ASSERT_EQ(RenameTables(stand.services, call, pairs), kOk);
  for (const bool reloaded : {false, true}) {
    SCOPED_TRACE(reloaded);
    if (reloaded) ASSERT_EQ(stand.Load(), kOk);
    ObjectInfo* parent = stand.Find("parents");
    ObjectInfo* child = stand.Find("children");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(Count(child->m_pForeignKeys), 1);
    EXPECT_STREQ(child->m_pForeignKeys->m_sRefObjectName, "parents");
    EXPECT_EQ(child->m_pForeignKeys->m_nRefObjectID, parent->m_nObjectID);
    EXPECT_EQ(Count(parent->m_pReferencedBy), 1);
  }
  EXPECT_EQ(stand.Drop("parents"), kForeignKeyConstraint);
}

}  // namespace
}  // namespace trelun::testing
