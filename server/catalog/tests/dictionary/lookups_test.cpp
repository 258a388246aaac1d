/*
 * Exercises the dictionary's in-memory maps from the outside: objects, databases, foreign key
 * references, indexes, routines, sequences and temporary tables are registered, looked up, renamed
 * and removed, and each step is checked by looking the entry up again. Nearly every test builds
 * its own DictionaryStand, so entries do not carry over between tests. A refused call is followed
 * by lookups showing that the earlier state still stands. Removal has two stages: the entry leaves
 * its maps at once, while the descriptor waits in a deferred queue until it is taken and released.
 * Hooks, clocks and session sources are plugged into the dictionary to fix what it would otherwise
 * ask its surroundings.
 */
#include <cstring>
#include <gtest/gtest.h>

#include <string>

#include "core/common/internal_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "platform/thread.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/session_database_hook.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/system/sessions/session_table.h"

namespace trelun {
namespace {

using testing::DictionaryStand;

// The fallback goes to database 5: a lookup in database 0 must return the very pointer that a
// lookup in 5 returns. Near misses such as "DUA", an unknown V$ name and the empty name find
// nothing.
TEST(FindObject, ViewAndDualNamesFallBackToTheSystemDatabase) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  // Checked first because with a null here the "dual" rows below would compare null with null and
  // pass.
  ObjectInfo* dual = d.FindObject("DUAL", 5);
  ASSERT_NE(dual, nullptr);
  ObjectInfo* session = d.FindObject("V$SESSION", 5);
  struct Case {
    const char* name;
    ObjectInfo* expected;
  } cases[] = {
      {"dual", dual}, {"Dual", dual}, {"v$session", session}, {"V$Session", session},
      {"VX", nullptr}, {"DUA", nullptr}, {"v$missing", nullptr}, {"", nullptr},
  };
  // The case name is streamed into the message, since every row fails on the same line.
  for (const Case& c : cases) EXPECT_EQ(d.FindObject(c.name, 0), c.expected) << c.name;
  // A table of database 0 named dual hides the system one there only.
  ObjectInfo* own = stand.Register(100, ObjectKind::Table2, "dual", 0);
  // Database 0 is searched before the fallback, so its own entry wins. Database 1 has no entry of
  // the name and still reaches the one in 5.
  EXPECT_EQ(d.FindObject("DUAL", 0), own);
  EXPECT_EQ(d.FindObject("DUAL", 1), dual);
  // An empty slot still falls back.
  EXPECT_EQ(d.FindObject("dual", 77), dual);
}

// Whether letter case matters depends on the kind of the stored object, not on the database: Table
// matches its exact spelling only, while Table2, View and SystemView match in any case.
TEST(FindObject, NameCaseFollowsTheKind) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  ObjectInfo* kind5 = stand.Register(100, ObjectKind::Table, "Orders", 0);
  ObjectInfo* kind7 = stand.Register(101, ObjectKind::Table2, "Lines", 0);
  ObjectInfo* view = stand.Register(102, ObjectKind::View, "Totals", 0);
  // Ids are signed. This negative one has to come back from the id lookup at the end of the test
  // just as 100 does.
  ObjectInfo* builtin = stand.Register(-80, ObjectKind::SystemView, "Tables", 1);
  struct Case {
    const char* name;
    uint8_t database;
    ObjectInfo* expected;
  } cases[] = {
      {"Orders", 0, kind5}, {"orders", 0, nullptr}, {"ORDERS", 0, nullptr},
      {"Lines", 0, kind7},  {"lines", 0, kind7},    {"LINES", 0, kind7},
      {"tOTALS", 0, view},  {"TABLES", 1, builtin}, {"tables", 1, builtin},
  };
  // "orders" misses while "lines" hits, although both objects sit in database 0; only their kinds
  // differ.
  for (const Case& c : cases) EXPECT_EQ(d.FindObject(c.name, c.database), c.expected) << c.name;
  EXPECT_EQ(d.FindObjectByID(100), kind5);
  EXPECT_EQ(d.FindObjectByID(-80), builtin);
}

// A name may fill all 64 bytes of the field. The 65-byte name shares its first 64 bytes with the
// stored one, so a lookup that cut its argument to the field size would find the object by
// mistake.
TEST(FindObject, NamesLongerThanTheFieldFindNothing) {
  DictionaryStand stand;
  const std::string full(64, 'k');
  ObjectInfo* object = stand.Register(100, ObjectKind::Table2, full.c_str(), 0);
  EXPECT_EQ(stand.dictionary.FindObject(full.c_str(), 0), object);
  EXPECT_EQ(stand.dictionary.FindObject((full + "x").c_str(), 0), nullptr);
}

// Both refusals must come before any change: the name, the database number and the map entry all
// have to be as they were. A missing database gives 4, a name that does not fit gives 25.
TEST(RenameObjectEntry, ToAMissingDatabaseChangesNothing) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  ObjectInfo* object = stand.Register(100, ObjectKind::Table2, "t1", 0);
  EXPECT_EQ(d.RenameObjectEntry(object, "t2", 9), 4);
  EXPECT_STREQ(object->m_sObjectName, "t1");
  EXPECT_EQ(object->m_nDatabaseNo, 0);
  EXPECT_EQ(d.FindObject("t1", 0), object);
  EXPECT_EQ(d.FindObject("t2", 0), nullptr);
  // 65 bytes is one more than the name field holds. The database exists this time, so the length
  // alone causes the refusal.
  EXPECT_EQ(d.RenameObjectEntry(object, std::string(65, 'n').c_str(), 0), 25);
  EXPECT_STREQ(object->m_sObjectName, "t1");
}

// A rename can change the name and the database in one call. The id map is keyed by id alone, so
// the object stays reachable there throughout.
TEST(RenameObjectEntry, MovesTheNameAndKeepsTheId) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  stand.AddDatabase("shop", 6);
  ObjectInfo* table = stand.Register(100, ObjectKind::Table2, "t1", 0);
  // Moves the entry from database 0 to 6. The old key must be gone from 0, and the object's own
  // name and number must agree with the map it is now in.
  ASSERT_EQ(d.RenameObjectEntry(table, "Archive", 6), 0);
  EXPECT_EQ(d.FindObject("t1", 0), nullptr);
  EXPECT_EQ(d.FindObject("ARCHIVE", 6), table);
  EXPECT_EQ(table->m_nDatabaseNo, 6);
  EXPECT_STREQ(table->m_sObjectName, "Archive");
  EXPECT_EQ(d.FindObjectByID(100), table);
  // Only the letter case changes: still one entry, found in any case.
  ASSERT_EQ(d.RenameObjectEntry(table, "ARCHIVE", 6), 0);
  EXPECT_EQ(d.FindObject("archive", 6), table);
  // A count of 2 would mean that the entry for the earlier spelling had stayed behind.
  EXPECT_EQ(d.GetDatabase(6)->m_mapObjects.GetCount(), 1);
  // A case-kept kind: the old spelling goes, the new one is exact.
  ObjectInfo* memory = stand.Register(101, ObjectKind::MemoryTable, "abc", 6);
  // Unlike the Table2 above, "abc" and "Abc" are two different keys for this kind, so the rename
  // has to remove one and insert the other.
  ASSERT_EQ(d.RenameObjectEntry(memory, "Abc", 6), 0);
  EXPECT_EQ(d.FindObject("abc", 6), nullptr);
  EXPECT_EQ(d.FindObject("Abc", 6), memory);
}

TEST(FindDatabase, NamesInAnyCaseAliasesAndTheSessionsDatabase) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  DatabaseInfo* trelun = d.GetDatabase(0);
  EXPECT_EQ(d.FindDatabase("trelun"), trelun);
  // The test adds no alias itself: the stand's database 0 already answers to this second name.
  EXPECT_EQ(d.FindDatabase("MySQL"), trelun);
  EXPECT_EQ(d.FindDatabase("sys"), d.GetDatabase(5));
  EXPECT_EQ(d.FindDatabase("nothing"), nullptr);
  // A name of 64 bytes fills the stored field; a longer one names nothing.
  const std::string long_name(65, 'A');
  stand.AddDatabase(std::string(64, 'A').c_str(), 7);
  EXPECT_EQ(d.FindDatabase(std::string(64, 'a').c_str()), d.GetDatabase(7));
  // 63 letters are a prefix of the stored 64, so this fails if the comparison stops at the end of
  // the shorter name.
  EXPECT_EQ(d.FindDatabase(std::string(63, 'a').c_str()), nullptr);
  EXPECT_EQ(d.FindDatabase(long_name.c_str()), nullptr);

  // Stands in for the thread's session. The return value says whether there is a session, and the
  // number is written in either case. With has false and no 0, a caller that ignored the result
  // would get database 0 instead of null.
  struct Session : CurrentSessionHook {
    bool has = false;
    uint8_t no = 0;
    bool CurrentDatabaseNo(uint8_t* out) const override {
      *out = no;
      return has;
    }
  } session;
  EXPECT_EQ(d.FindDatabase(""), nullptr);  // no hook
  d.SetCurrentSessionHook(&session);
  EXPECT_EQ(d.FindDatabase(nullptr), nullptr);  // a thread without a session
  session.has = true;
  session.no = 5;
  EXPECT_EQ(d.FindDatabase(""), d.GetDatabase(5));
  // A session may carry the number of a database that does not exist; the lookup then gives null
  // and does not fall back to another database.
  session.no = 9;
  EXPECT_EQ(d.FindDatabase(""), nullptr);
  // The hook is a local declared after the stand, so it is destroyed first. Clearing it keeps the
  // dictionary from holding a pointer to a dead object.
  d.SetCurrentSessionHook(nullptr);
}

// The same rule as with the stub hook above, but through the real hook and a real session table.
TEST(Databases, EmptyNameIsTheThreadSessionsDatabase) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  stand.AddDatabase("sales", 6);
  CSessionManage table;
  SessionDatabaseHook hook(table);
  d.SetCurrentSessionHook(&hook);
  EXPECT_EQ(d.FindDatabase(""), nullptr);  // the thread has no session yet
  auto* session = new SessionInfo;
  // The session must carry the id of the thread that runs the test, because the lookup is made for
  // the calling thread.
  session->thread_id = static_cast<int32_t>(platform::CurrentThreadId());
  session->database_number = 6;
  uint32_t count = 0;
  (void)table.RegisterSession(session, true, &count);
  EXPECT_EQ(d.FindDatabase(""), d.GetDatabase(6));
  d.SetCurrentSessionHook(nullptr);
}

// Aliases share one name space with database names. They survive a rename of their database and
// disappear when it is removed.
TEST(Databases, RemoveTwiceAndRenames) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  stand.AddDatabase("shop", 6);
  DatabaseInfo* shop = d.GetDatabase(6);
  ASSERT_EQ(d.AddDatabaseAlias("store", shop), 0);
  // The alias differs from the existing name "shop" only in letter case, which already counts as
  // taken.
  EXPECT_EQ(d.AddDatabaseAlias("SHOP", shop), 150);

  DatabaseNameBuffer name{};
  std::strcpy(name.name, "Sales");
  // The tail travels with the name and must arrive in m_nNameTail, so it gets a value that can be
  // told from zero.
  name.tail = 7;
  // Database 5 refuses to be renamed even though the new name is free; the same buffer is accepted
  // for database 6 below.
  EXPECT_EQ(d.RenameDatabaseEntry(d.GetDatabase(5), name), 25);
  // The taken names cover an alias of database 0 in three spellings, an alias of the very database
  // being renamed, and the name of another database.
  for (const char* taken : {"mysql", "MYSQL", "MySql", "store", "Trelun"}) {
    DatabaseNameBuffer clash{};
    std::strcpy(clash.name, taken);
    EXPECT_EQ(d.RenameDatabaseEntry(shop, clash), 150) << taken;
  }
  ASSERT_EQ(d.RenameDatabaseEntry(shop, name), 0);
  EXPECT_STREQ(shop->m_sDatabaseName, "Sales");
  EXPECT_EQ(shop->m_nNameTail, 7u);
  EXPECT_EQ(d.FindDatabase("SALES"), shop);
  EXPECT_EQ(d.FindDatabase("shop"), nullptr);
  EXPECT_EQ(d.FindDatabase("store"), shop);

  // A fixed clock makes the time noted at removal predictable: 1234.
  d.SetClock([] { return uint64_t{1234}; });
  EXPECT_EQ(d.RemoveDatabase(shop), 0);
  // The pointer can still be passed in because the removed descriptor is only queued. The second
  // call is refused and queues nothing, which is why the count below stays at 1.
  EXPECT_EQ(d.RemoveDatabase(shop), 25);
  EXPECT_EQ(d.LastDeferTime(), 1234u);
  EXPECT_EQ(d.GetDatabase(6), nullptr);
  EXPECT_EQ(d.FindDatabase("sales"), nullptr);
  EXPECT_EQ(d.FindDatabase("store"), nullptr);
  EXPECT_EQ(d.DeferredCount(DeferQueue::kDatabases), 1);
  DrainRetired();
}

// The first reference stays at the head and each later one goes in right behind it: 101, then 101
// 102, then 101 103 102. The parent's name matches in any case.
TEST(ForeignKeyReferences, KeepFirstThenNewestAndFreeAll) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  // A null name, an empty one and "trelun" all lead to database 0, so the first three calls build
  // a single list.
  d.AddForeignKeyReference("parent", nullptr, 101, 0, 1);
  d.AddForeignKeyReference("PARENT", "", 102, 0, 2);
  d.AddForeignKeyReference("Parent", "trelun", 103, 0, 3);
  d.AddForeignKeyReference("parent", "nowhere", 104, 0, 4);  // no such database
  std::vector<int32_t> order;
  for (const ForeignKeyReference* r = d.FindForeignKeyReferences("parent", 0); r != nullptr; r = r->m_pNext) {
    order.push_back(r->m_nObjectID);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{101, 103, 102}));
  d.RemoveForeignKeyReferences("parent", 0);
  EXPECT_EQ(d.FindForeignKeyReferences("parent", 0), nullptr);
  // Removing a list that is already gone must do nothing.
  d.RemoveForeignKeyReferences("parent", 0);
  DrainRetired();
  // Lists still pending when the dictionary ends are freed with it (ASan).
  d.AddForeignKeyReference("other", nullptr, 105, 0, 5);
}

// Answers AttachIndex with whatever code the test sets and notes the index only when that code is
// 0, so a null attached with answer 0 means that no call was made.
struct FakeFiles : IndexFileTable {
  int32_t answer = 0;
  IndexInfo* attached = nullptr;
  int32_t AttachIndex(uint8_t, IndexInfo* index) override {
    if (answer == 0) attached = index;
    return answer;
  }
};

// The name entry of a user index depends on its file: it appears only once AttachIndex succeeds. A
// built-in index skips the file and has its database number rewritten.
TEST(RegisterIndex, BuiltInIndexesGoToTheSystemDatabaseOthersThroughTheirFile) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  FakeFiles files;
  d.SetIndexFileTable(&files);
  IndexInfo* builtin = NewIndexInfo();
  builtin->m_nIndexID = 7;
  // Set to 0 so that the 5 checked below must come from RegisterIndex.
  builtin->m_nDatabaseNo = 0;
  std::strcpy(builtin->m_sIndexName, "sys_idx");
  EXPECT_EQ(d.RegisterIndex(builtin), 0);
  EXPECT_EQ(builtin->m_nDatabaseNo, 5);
  EXPECT_EQ(files.attached, nullptr);
  EXPECT_EQ(static_cast<IndexInfo*>(d.GetDatabase(5)->m_mapIndexes.Find("SYS_IDX")), builtin);

  IndexInfo* user = NewIndexInfo();
  user->m_nIndexID = 200;
  std::strcpy(user->m_sIndexName, "by_name");
  // The file table's code comes back unchanged. The index keeps its id entry but gets no name
  // entry, and the same index can be registered again later, as happens after the loop.
  for (int32_t failure : {4, 16, kIndexFileChanging}) {
    files.answer = failure;
    EXPECT_EQ(d.RegisterIndex(user), failure);
    EXPECT_EQ(d.FindIndexByID(200), user);
    EXPECT_EQ(d.GetDatabase(0)->m_mapIndexes.Find("by_name"), nullptr);
  }
  files.answer = 0;
  EXPECT_EQ(d.RegisterIndex(user), 0);
  EXPECT_EQ(files.attached, user);
  EXPECT_EQ(static_cast<IndexInfo*>(d.GetDatabase(0)->m_mapIndexes.Find("BY_NAME")), user);
  ASSERT_EQ(d.RenameIndexEntry(user, "by_title"), 0);
  EXPECT_EQ(d.GetDatabase(0)->m_mapIndexes.Find("by_name"), nullptr);
  EXPECT_EQ(static_cast<IndexInfo*>(d.GetDatabase(0)->m_mapIndexes.Find("By_Title")), user);
  EXPECT_EQ(d.UnregisterIndex(user), 0);
  EXPECT_EQ(d.FindIndexByID(200), nullptr);
  EXPECT_EQ(d.GetDatabase(0)->m_mapIndexes.Find("by_title"), nullptr);
  d.DeferFreeIndex(user);
  d.DeferFreeIndex(builtin);
  EXPECT_EQ(d.DeferredCount(DeferQueue::kIndexes), 2);
  // The queue gives back the oldest entry first: user was deferred before builtin. Whoever takes a
  // descriptor has to destroy it.
  EXPECT_EQ(d.TakeDeferred(DeferQueue::kIndexes), user);
  DestroyIndexInfo(user);
  DestroyIndexInfo(static_cast<IndexInfo*>(d.TakeDeferred(DeferQueue::kIndexes)));
  EXPECT_EQ(d.TakeDeferred(DeferQueue::kIndexes), nullptr);
}

// A dropped index leaves both maps and its table's index list, and its
// descriptor waits for release; an unknown id is 1054.
TEST(DropIndex, ForgetsTheIndexEverywhereAndQueuesItsDescriptor) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  FakeFiles files;
  d.SetIndexFileTable(&files);
  ObjectInfo* table = NewObjectInfo();
  IndexInfo* first = NewIndexInfo();
  IndexInfo* second = NewIndexInfo();
  first->m_nIndexID = 300;
  second->m_nIndexID = 301;
  std::strcpy(first->m_sIndexName, "first");
  std::strcpy(second->m_sIndexName, "second");
  for (IndexInfo* index : {first, second}) {
    index->m_pObject = table;
    ASSERT_EQ(d.RegisterIndex(index), 0);
  }
  // The list is linked by hand; DropIndex finds it through each index's m_pObject, which was set
  // before registration.
  table->m_pIndexList = first;
  first->m_pNext = second;

  // Drops the last element, so the one before it must end the list. Dropping 300 later covers the
  // other case, where the table's head pointer itself has to change.
  EXPECT_EQ(d.DropIndex(301), 0);
  EXPECT_EQ(d.FindIndexByID(301), nullptr);
  EXPECT_EQ(d.GetDatabase(0)->m_mapIndexes.Find("SECOND"), nullptr);
  EXPECT_EQ(table->m_pIndexList, first);
  EXPECT_EQ(first->m_pNext, nullptr);
  EXPECT_EQ(d.FindIndexByID(300), first);
  // The id is already gone, so this call is refused and adds nothing to the queue; the count stays
  // at 1.
  EXPECT_EQ(d.DropIndex(301), kIndexIdInvalid);
  EXPECT_EQ(d.DeferredCount(DeferQueue::kIndexes), 1);
  EXPECT_EQ(d.TakeDeferred(DeferQueue::kIndexes), second);
  ReleaseIndexDescriptor(second);
  EXPECT_EQ(d.DropIndex(300), 0);
  EXPECT_EQ(table->m_pIndexList, nullptr);
  EXPECT_EQ(d.TakeDeferred(DeferQueue::kIndexes), first);
  ReleaseIndexDescriptor(first);
  // The table was never registered with the dictionary, so the test releases it, after the two
  // indexes that point to it.
  ReleaseObjectDescriptor(table);
}

// Registering an object writes two maps, by id and by name. When either insert fails, both maps
// must look as they did before the call.
TEST(Registration, NothingIsLeftHalfRegistered) {
  // A bare dictionary on which InitIdMaps has not been called; the stand beside it serves as a
  // maker of objects and, further down, as a working dictionary.
  CDictionaryManage d;
  testing::DictionaryStand stand;
  // Without id maps every insert fails: neither map may keep an entry.
  ASSERT_EQ(d.AddDatabase(testing::MakeDatabaseRecord("db", 0), 0), 0);
  ObjectInfo* object = stand.MakeObject(100, ObjectKind::Table2, "t", 0);
  EXPECT_EQ(d.RegisterObject(object), 3);
  EXPECT_EQ(d.FindObject("t", 0), nullptr);
  EXPECT_EQ(d.FindObjectByID(100), nullptr);
  // The id entry is taken back when the name cannot be entered, and the
  // entry it replaced comes back.
  ASSERT_EQ(d.InitIdMaps(8, 8, 8, 8, 8), 0);
  ObjectInfo* earlier = stand.MakeObject(100, ObjectKind::Table2, "s", 0);
  ASSERT_EQ(d.RegisterObject(earlier), 0);
  // Emptying the name map this way makes the next name insert fail while the id insert still
  // works, which is the half-done state the test needs.
  d.GetDatabase(0)->m_mapObjects.RemoveAll();
  EXPECT_EQ(d.RegisterObject(object), 3);
  EXPECT_EQ(d.FindObjectByID(100), earlier);
  // Id 104 was unused, so there is no earlier entry to bring back and the id must end up unknown.
  // With id 100 above, the earlier object had to return.
  ObjectInfo* fresh = stand.MakeObject(104, ObjectKind::Table2, "x", 0);
  EXPECT_EQ(d.RegisterObject(fresh), 3);
  EXPECT_EQ(d.FindObjectByID(104), nullptr);
  DrainRetired();

  ObjectInfo* orphan = stand.MakeObject(101, ObjectKind::Table2, "u", 3);
  // Database 3 does not exist: code 4, and no id entry is left behind.
  EXPECT_EQ(stand.dictionary.RegisterObject(orphan), 4);
  EXPECT_EQ(stand.dictionary.FindObjectByID(101), nullptr);
  // A second registration under one id replaces the first entry.
  ObjectInfo* first = stand.Register(102, ObjectKind::Table2, "v", 0);
  ObjectInfo* second = stand.Register(102, ObjectKind::Table2, "w", 0);
  EXPECT_EQ(stand.dictionary.FindObjectByID(102), second);
  // The id now leads to second, but the name entry of first is untouched, since the two maps are
  // keyed separately.
  EXPECT_EQ(stand.dictionary.FindObject("v", 0), first);
  // Unregistering an object whose name another one has taken over leaves
  // the newer entry alone.
  ObjectInfo* newer = stand.Register(103, ObjectKind::Table2, "V", 0);
  EXPECT_EQ(stand.dictionary.UnregisterObject(first), 0);
  EXPECT_EQ(stand.dictionary.FindObject("v", 0), newer);
}

// Procedures and functions have separate names. The last argument picks the database by name; when
// it is null or empty, the number in the first argument decides.
TEST(Routines, RegisteredByKindAndFoundInTheChosenDatabase) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  RoutineRecord proc{300, "Refill", 0, kRoutineProcedure};
  RoutineRecord func{301, "total", 0, kRoutineFunction};
  ASSERT_EQ(d.RegisterRoutine(&proc), 0);
  ASSERT_EQ(d.RegisterRoutine(&func), 0);
  EXPECT_EQ(d.FindProcedure(0, "refill", nullptr), &proc);
  // The named database wins over number 5: "MYSQL" is an alias of database 0, where the procedure
  // lives.
  EXPECT_EQ(d.FindProcedure(5, "refill", "MYSQL"), &proc);
  EXPECT_EQ(d.FindProcedure(5, "refill", nullptr), nullptr);
  EXPECT_EQ(d.FindFunction(0, "refill", nullptr), nullptr);
  EXPECT_EQ(d.FindFunction(0, "TOTAL", ""), &func);
  EXPECT_EQ(d.FindRoutineByID(301), &func);
  EXPECT_EQ(d.UnregisterRoutine(&func), 0);
  EXPECT_EQ(d.FindFunction(0, "total", nullptr), nullptr);
  EXPECT_EQ(d.FindRoutineByID(301), nullptr);
  EXPECT_EQ(d.FindSessionObject(0, "dual", nullptr), d.FindObject("DUAL", 5));
  // Even with a database name that does not exist, "dual" ends at the system object.
  EXPECT_EQ(d.FindSessionObject(0, "dual", "nowhere"), d.FindObject("DUAL", 5));

  SequenceInfo sequence{};
  // Copies five characters without a terminator; the zeroed structure supplies it.
  std::memcpy(sequence.m_sSequenceName, "seq_a", 5);
  ASSERT_EQ(d.GetDatabase(0)->m_mapSequences.Insert("seq_a", &sequence, 0), 0);
  EXPECT_EQ(d.RenameSequenceEntry(&sequence, std::string(33, 's').c_str()), 25);
  ASSERT_EQ(d.RenameSequenceEntry(&sequence, "seq_b"), 0);
  EXPECT_EQ(d.GetDatabase(0)->m_mapSequences.Find("SEQ_A"), nullptr);
  EXPECT_EQ(d.GetDatabase(0)->m_mapSequences.Find("seq_B"), &sequence);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// The session a lookup runs in, as the test sets it.
uint32_t current_session = 0;

// A session's temporary table stands for its name in that session only,
// before a permanent table of the name; its hidden name finds it in its
// own session and nowhere else but in threads of no session; a name whose
// table is gone stands for the permanent table again; the session's end
// takes its names.
TEST(FindObject, TemporaryTablesAreTheirSessionsOwn) {
  DictionaryStand stand;
  CDictionaryManage& d = stand.dictionary;
  // The source reads a file-level variable, so assigning current_session is all it takes to act as
  // another session.
  d.temporary_tables().SetSessionSource([] { return current_session; });
  ObjectInfo* permanent = stand.Register(100, ObjectKind::Table2, "t", 0);
  char first_name[kObjectNameSize + 1] = {};
  char second_name[kObjectNameSize + 1] = {};
  current_session = 7;
  ASSERT_EQ(d.temporary_tables().Claim(0, "t", first_name), kOk);
  char again[kObjectNameSize + 1] = {};
  // Claiming again in the same session, even in another letter case, returns the hidden name
  // already given and makes no new one.
  ASSERT_EQ(d.temporary_tables().Claim(0, "T", again), kOk);
  EXPECT_STREQ(again, first_name);
  current_session = 8;
  ASSERT_EQ(d.temporary_tables().Claim(0, "t", second_name), kOk);
  EXPECT_STRNE(first_name, second_name);
  // A claim only reserves the hidden name. The table becomes visible once an object is registered
  // under that name.
  ObjectInfo* first = stand.Register(101, ObjectKind::Table2, first_name, 0);
  ObjectInfo* second = stand.Register(102, ObjectKind::Table2, second_name, 0);
  struct Case {
    uint32_t session;
    const char* name;
    uint8_t database;
    ObjectInfo* expected;
  } cases[] = {
      {7, "t", 0, first},        {7, "T", 0, first},         {8, "t", 0, second},     {9, "t", 0, permanent},
      {0, "t", 0, permanent},    {7, first_name, 0, first},  {8, first_name, 0, nullptr},
      {9, second_name, 0, nullptr}, {0, second_name, 0, second}, {7, "t", 1, nullptr},
  };
  // Both lookups must agree on every row. Session 8 cannot reach first by its hidden name, while
  // session 0 can reach second by its own. The claim belongs to database 0, so "t" in database 1
  // finds nothing.
  for (const Case& c : cases) {
    current_session = c.session;
    EXPECT_EQ(d.FindObject(c.name, c.database), c.expected) << c.session << " " << c.name;
    EXPECT_EQ(d.FindSessionObject(c.database, c.name, ""), c.expected) << c.session << " " << c.name;
  }
  EXPECT_TRUE(IsTemporaryTable(*first));
  EXPECT_FALSE(IsTemporaryTable(*permanent));
  // A name whose table is gone (never made, dropped): the permanent table.
  current_session = 9;
  ASSERT_EQ(d.temporary_tables().Claim(0, "t", again), kOk);
  EXPECT_EQ(d.FindObject("t", 0), permanent);
  // The object second is still registered after this; only the claim is gone, and that is enough
  // for session 8 to see the permanent table again.
  const std::vector<CTemporaryTables::Entry> taken = d.temporary_tables().TakeSession(8);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].hidden, second_name);
  current_session = 8;
  EXPECT_EQ(d.FindObject("t", 0), permanent);
  current_session = 0;
  // Session 0 means no session, so there is nobody to own the name and the claim is refused.
  EXPECT_EQ(d.temporary_tables().Claim(0, "t", again), kNullArgument);
  d.temporary_tables().SetSessionSource(nullptr);
}

}  // namespace
}  // namespace trelun
