#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/tests/support/dictionary_stand.h"

namespace trelun {
namespace {

using testing::CopyField;
using testing::MakeDatabaseRecord;

class AcceptingIndexFiles final : public IndexFileTable {
 public:
  int32_t AttachIndex(uint8_t, IndexInfo*) override { return kOk; }
};

// The data files of a test: the (file, id) pairs they hold, and the
// files that are open (none unless a test says so).
class FakeFiles final : public CatalogFileTable {
 public:
  std::set<std::pair<uint8_t, int32_t>> held;
  std::set<uint8_t> open;
  bool HoldsObject(uint8_t file_no, int32_t id) override { return held.count({file_no, id}) != 0; }
  bool IsOpen(uint8_t file_no) override { return open.count(file_no) != 0; }
};

class CapturedTrace final : public TraceRing {
 public:
  std::vector<int32_t> codes;
  std::vector<std::string> texts;
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char* text) override {
    codes.push_back(static_cast<int32_t>(code));
    texts.emplace_back(text);
  }
  int Count(MessageCode code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

// A collector whose pushes fail from the n-th on (counted from 1).
int g_pushes = 0;
int g_fail_from = 0;
bool CollectUntilFailing(CPointerQueue& queue, void* entry) { return ++g_pushes < g_fail_from && queue.Push(entry); }

// A dictionary of databases 0 and 5 that owns nothing outside itself: what
// a test registers is freed by ClearDictionary.
class ReleaseStand {
 public:
  ReleaseStand() {
    EXPECT_EQ(dictionary.InitIdMaps(8, 8, 8, 8, 8), kOk);
    EXPECT_EQ(dictionary.AddDatabase(MakeDatabaseRecord("Trelun", 0), 0), kOk);
    EXPECT_EQ(dictionary.AddDatabase(MakeDatabaseRecord("Sys", 5), 0), kOk);
    dictionary.SetIndexFileTable(&index_files_);
  }
  ~ReleaseStand() {
    dictionary.ClearDictionary();
    DrainRetired();
  }

  ObjectInfo* Table(int32_t id, const char* name, uint8_t file_no, ObjectKind kind = ObjectKind::Table2) {
    ObjectInfo* object = NewObjectInfo();
    object->m_nObjectID = id;
    object->m_nObjectType = static_cast<uint8_t>(kind);
    object->m_nFileNo = file_no;
    object->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(2, sizeof(FieldInfo)));
    object->m_nFieldArraySize = 2;
    object->m_nFieldNum = 1;
    CopyField(object->m_sObjectName, name);
    EXPECT_EQ(dictionary.RegisterObject(object), kOk) << name;
    return object;
  }

  IndexInfo* Index(int32_t id, ObjectInfo* owner, uint8_t file_no) {
    IndexInfo* index = NewIndexInfo();
    index->m_nIndexID = id;
    index->m_nObjectID = owner->m_nObjectID;
    index->m_pObject = owner;
    index->m_nFileNo = file_no;
    index->m_nDatabaseNo = owner->m_nDatabaseNo;
    CopyField(index->m_sIndexName, ("I" + std::to_string(id)).c_str());
    index->m_pNext = owner->m_pIndexList;
    owner->m_pIndexList = index;
    EXPECT_EQ(dictionary.RegisterIndex(index), kOk);
    return index;
  }

  static std::vector<int32_t> ListOf(const ObjectInfo* object) {
    std::vector<int32_t> ids;
    for (const IndexInfo* i = object->m_pIndexList; i != nullptr; i = i->m_pNext) ids.push_back(i->m_nIndexID);
    return ids;
  }

  CDictionaryManage dictionary;

 private:
  AcceptingIndexFiles index_files_;
};

TEST(ClearDictionary, LeavesNothingBehind) {
  ReleaseStand s;
  CDictionaryManage& d = s.dictionary;
  ObjectInfo* graph = s.Table(100, "G", 1, ObjectKind::GraphNode);
  graph->m_pCompanion = NewObjectInfo();
  graph->m_pCompanion->m_nObjectType = static_cast<uint8_t>(ObjectKind::GraphRelation);
  s.Index(200, graph, 1);
  s.Index(201, graph, 1);
  ObjectInfo* table = s.Table(101, "T", 1);
  table->m_pTransSlots = static_cast<TableTransSlot*>(std::calloc(4, sizeof(TableTransSlot)));
  s.Index(202, table, 1);
  // An index whose table was missing at the load: registered, in no list.
  IndexInfo* orphan = NewIndexInfo();
  orphan->m_nIndexID = 203;
  orphan->m_nObjectID = 150;
  CopyField(orphan->m_sIndexName, "ORPHAN");
  ASSERT_EQ(d.RegisterIndex(orphan), kOk);
  d.DeferFreeObject(NewObjectInfo());
  d.DeferFreeIndex(NewIndexInfo());
  ASSERT_EQ(d.AddDatabase(MakeDatabaseRecord("gone", 9), 0), kOk);
  ASSERT_EQ(d.RemoveDatabase(d.GetDatabase(9)), kOk);
  d.ClearDictionary();
  DrainRetired();
  EXPECT_EQ(d.FindObjectByID(100), nullptr);
  EXPECT_EQ(d.FindIndexByID(200), nullptr);
  EXPECT_EQ(d.GetDatabase(0), nullptr);
  EXPECT_EQ(d.FindDatabase("Trelun"), nullptr);
  for (int q = 0; q < static_cast<int>(DeferQueue::kCount); ++q) {
    EXPECT_EQ(d.DeferredCount(static_cast<DeferQueue>(q)), 0) << q;
  }
  // A reload starts again from sized maps.
  ASSERT_EQ(d.InitIdMaps(8, 8, 8, 8, 8), kOk);
  ASSERT_EQ(d.AddDatabase(MakeDatabaseRecord("Trelun", 0), 0), kOk);
  s.Table(100, "G", 1);
  EXPECT_NE(d.FindObject("G", 0), nullptr);
}

TEST(DetachFileObjects, CutsTheFilesObjectsAndTheirCompanionsOnly) {
  ReleaseStand s;
  CDictionaryManage& d = s.dictionary;
  int file3 = 0, file4 = 0;
  uint64_t counters[4] = {};
  ObjectInfo* graph = s.Table(100, "G", 3, ObjectKind::GraphNode);
  ObjectInfo* companion = NewObjectInfo();
  graph->m_pCompanion = companion;
  ObjectInfo* other = s.Table(101, "T", 4);
  ObjectInfo* parts[] = {graph, companion, other};
  for (int i = 0; i < 3; ++i) {
    parts[i]->m_pDataFile = i < 2 ? &file3 : &file4;
    parts[i]->m_pObjectManage = std::malloc(8);
    parts[i]->m_pAutoIncrement = &counters[i];
    parts[i]->m_pRowCount = &counters[3];
  }
  IndexInfo* near = s.Index(200, graph, 3);
  IndexInfo* far = s.Index(201, other, 4);
  near->m_pIndexFile = &file3;
  far->m_pIndexFile = &file4;
  d.SetDeferredRelease(DeferQueue::kObjectManages, [](void* handler) { std::free(handler); });

  d.DetachFileObjects(3);
  for (ObjectInfo* cut : {graph, companion}) {
    EXPECT_EQ(cut->m_pDataFile, nullptr);
    EXPECT_EQ(cut->m_pObjectManage, nullptr);
    EXPECT_EQ(cut->m_pAutoIncrement, nullptr);
    EXPECT_EQ(cut->m_pRowCount, nullptr);
  }
  EXPECT_EQ(other->m_pDataFile, &file4);
  EXPECT_NE(other->m_pObjectManage, nullptr);
  EXPECT_EQ(near->m_pIndexFile, nullptr);
  EXPECT_EQ(far->m_pIndexFile, &file4);
  EXPECT_EQ(d.DeferredCount(DeferQueue::kObjectManages), 2);
  EXPECT_EQ(d.FindObjectByID(100), graph);  // still registered
  std::free(other->m_pObjectManage);
  other->m_pObjectManage = nullptr;
  other->m_pAutoIncrement = nullptr;
  other->m_pRowCount = nullptr;
  other->m_pDataFile = nullptr;
}

TEST(CheckValid, TakesWhatItsFileDoesNotHoldOutOfTheDictionary) {
  CapturedTrace trace;
  InstallTraceRing(&trace);
  ReleaseStand s;
  CDictionaryManage& d = s.dictionary;
  ObjectInfo* kept = s.Table(100, "KEPT", 1);
  ObjectInfo* lost = s.Table(101, "LOST", 2);
  ObjectInfo* view = s.Table(102, "V", 0, ObjectKind::View);
  ObjectInfo* builtin = NewObjectInfo();
  builtin->m_nObjectID = -9;
  builtin->m_nDatabaseNo = 5;
  CopyField(builtin->m_sObjectName, "V$SESSION");
  ASSERT_EQ(d.RegisterObject(builtin), kOk);
  s.Index(200, kept, 1);
  s.Index(201, kept, 1);
  s.Index(202, lost, 1);
  FakeFiles files;
  files.held = {{1, 100}, {1, 200}, {1, 202}};

  d.CheckValid(files);
  EXPECT_EQ(d.FindObjectByID(100), kept);
  EXPECT_EQ(d.FindObjectByID(101), nullptr);
  EXPECT_EQ(d.FindObject("LOST", 0), nullptr);
  EXPECT_EQ(d.FindObjectByID(102), view);
  EXPECT_EQ(d.FindObjectByID(-9), builtin);
  EXPECT_NE(d.FindIndexByID(200), nullptr);
  EXPECT_EQ(d.FindIndexByID(201), nullptr);
  EXPECT_EQ(d.FindIndexByID(202), nullptr);  // went with its table
  EXPECT_EQ(ReleaseStand::ListOf(kept), std::vector<int32_t>{200});
  EXPECT_EQ(d.DeferredCount(DeferQueue::kObjects), 1);
  EXPECT_EQ(d.DeferredCount(DeferQueue::kIndexes), 2);
  EXPECT_EQ(trace.codes, (std::vector<int32_t>{CDictionaryManage::kIndexInvalidAtLoad, CDictionaryManage::kTableInvalidAtLoad}));
  InstallTraceRing(nullptr);
}

// A key its open file lost, of a table its file still holds (a DROP TABLE
// cut short after the key's drop reached the key's file): the key stays,
// listed and registered, logged for the start to make again. A key whose
// file is not open, and a lost key of a table that is gone itself, go.
TEST(CheckValid, KeepsAKeyItsOpenFileLostWhileItsTableIsWhole) {
  CapturedTrace trace;
  InstallTraceRing(&trace);
  ReleaseStand s;
  CDictionaryManage& d = s.dictionary;
  ObjectInfo* kept = s.Table(100, "KEPT", 1);
  ObjectInfo* lost = s.Table(101, "LOST", 1);
  s.Index(200, kept, 2);
  s.Index(201, kept, 2);
  s.Index(202, kept, 3);
  s.Index(203, lost, 2);
  FakeFiles files;
  files.held = {{1, 100}, {2, 200}};
  files.open = {1, 2};

  d.CheckValid(files);
  EXPECT_EQ(d.FindObjectByID(100), kept);
  EXPECT_EQ(d.FindObjectByID(101), nullptr);
  EXPECT_NE(d.FindIndexByID(200), nullptr);
  EXPECT_NE(d.FindIndexByID(201), nullptr) << "its table is whole";
  EXPECT_EQ(d.FindIndexByID(202), nullptr) << "its file is not open";
  EXPECT_EQ(d.FindIndexByID(203), nullptr) << "its table is gone";
  EXPECT_EQ(ReleaseStand::ListOf(kept), (std::vector<int32_t>{201, 200}));
  EXPECT_EQ(trace.Count(CDictionaryManage::kIndexKeptAtLoad), 1);
  EXPECT_EQ(trace.Count(CDictionaryManage::kIndexInvalidAtLoad), 2);
  EXPECT_EQ(trace.Count(CDictionaryManage::kTableInvalidAtLoad), 1);
  for (size_t i = 0; i < trace.codes.size(); ++i) {
    if (trace.codes[i] == CDictionaryManage::kIndexKeptAtLoad) {
      EXPECT_NE(trace.texts[i].find("201"), std::string::npos);
    }
  }
  InstallTraceRing(nullptr);
}

// A table dropped by id leaves the dictionary with its own indexes only;
// an id no object has is refused.
TEST(DropObject, TakesTheTableAndItsIndexesOutOfTheDictionary) {
  ReleaseStand s;
  CDictionaryManage& d = s.dictionary;
  ObjectInfo* dropped = s.Table(100, "GONE", 1);
  ObjectInfo* kept = s.Table(101, "KEPT", 1);
  s.Index(200, dropped, 2);
  s.Index(201, dropped, 2);
  s.Index(202, kept, 2);

  EXPECT_EQ(d.DropObject(100), kOk);
  EXPECT_EQ(d.FindObjectByID(100), nullptr);
  EXPECT_EQ(d.FindObject("GONE", 0), nullptr);
  EXPECT_EQ(d.FindIndexByID(200), nullptr);
  EXPECT_EQ(d.FindIndexByID(201), nullptr);
  EXPECT_EQ(d.FindObjectByID(101), kept);
  EXPECT_NE(d.FindIndexByID(202), nullptr);
  EXPECT_EQ(ReleaseStand::ListOf(kept), std::vector<int32_t>{202});
  EXPECT_EQ(d.DeferredCount(DeferQueue::kObjects), 1);
  EXPECT_EQ(d.DeferredCount(DeferQueue::kIndexes), 2);
  EXPECT_EQ(d.DropObject(100), kNullArgument);
  EXPECT_EQ(d.DeferredCount(DeferQueue::kObjects), 1);
}

// Every change of the definitions moves the stamp on by the time it is
// done; lookups leave it where it is.
TEST(DefinitionsStamp, MovesOnWithEachChangeOfTheDefinitions) {
  ReleaseStand s;
  CDictionaryManage& d = s.dictionary;
  ObjectInfo* table = s.Table(100, "T", 1);
  IndexInfo* index = s.Index(200, table, 2);
  s.Table(101, "OTHER", 1);
  struct Step {
    const char* what;
    std::function<void()> change;
    bool moves;
  };
  const Step steps[] = {
      {"a lookup", [&] { EXPECT_NE(d.FindObject("T", 0), nullptr); }, false},
      {"a table registered", [&] { s.Table(102, "NEW", 1); }, true},
      {"an index registered", [&] { s.Index(201, table, 2); }, true},
      {"a table renamed", [&] { EXPECT_EQ(d.RenameObjectEntry(table, "T2", 0), kOk); }, true},
      {"an index renamed", [&] { EXPECT_EQ(d.RenameIndexEntry(index, "J"), kOk); }, true},
      {"an index dropped", [&] { EXPECT_EQ(d.DropIndex(201), kOk); }, true},
      {"a table dropped", [&] { EXPECT_EQ(d.DropObject(101), kOk); }, true},
      {"a database added", [&] { EXPECT_EQ(d.AddDatabase(MakeDatabaseRecord("Shop", 7), 0), kOk); }, true},
      {"a database removed", [&] { EXPECT_EQ(d.RemoveDatabase(d.GetDatabase(7)), kOk); }, true},
      {"an id lookup", [&] { EXPECT_EQ(d.FindObjectByID(100), table); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t before = d.DefinitionsStamp();
    step.change();
    EXPECT_EQ(d.DefinitionsStamp() != before, step.moves);
  }
}

// Short of memory to collect what it drops, the check still drops every
// invalid entry, each logged, and logs every entry it could not collect.
TEST(CheckValid, LeavesNothingInvalidWhenItCannotCollect) {
  struct Case {
    const char* name;
    int fail_from;
    int not_collected;  // logged failures
  } const cases[] = {
      {"every push taken", INT_MAX, 0},
      {"the second push fails and every one after", 2, 3},
      {"no push taken", 1, 4},
  };
  for (const Case& c : cases) {
    CapturedTrace trace;
    InstallTraceRing(&trace);
    {
      ReleaseStand s;
      CDictionaryManage& d = s.dictionary;
      g_pushes = 0;
      g_fail_from = c.fail_from;
      d.SetInvalidCollector(&CollectUntilFailing);
      ObjectInfo* kept = s.Table(100, "KEPT", 1);
      ObjectInfo* lost = s.Table(101, "LOST", 2);
      s.Table(103, "GONE", 2);
      s.Index(200, kept, 1);
      s.Index(201, kept, 1);
      s.Index(203, kept, 1);
      s.Index(202, lost, 1);
      FakeFiles files;
      files.held = {{1, 100}, {1, 200}, {1, 202}};

      d.CheckValid(files);
      EXPECT_EQ(d.FindObjectByID(100), kept) << c.name;
      for (int32_t id : {101, 103}) EXPECT_EQ(d.FindObjectByID(id), nullptr) << c.name << " " << id;
      EXPECT_EQ(d.FindObject("LOST", 0), nullptr) << c.name;
      EXPECT_EQ(d.FindObject("GONE", 0), nullptr) << c.name;
      EXPECT_NE(d.FindIndexByID(200), nullptr) << c.name;
      for (int32_t id : {201, 202, 203}) EXPECT_EQ(d.FindIndexByID(id), nullptr) << c.name << " " << id;
      EXPECT_EQ(ReleaseStand::ListOf(kept), std::vector<int32_t>{200}) << c.name;
      EXPECT_EQ(d.DeferredCount(DeferQueue::kObjects), 2) << c.name;
      EXPECT_EQ(d.DeferredCount(DeferQueue::kIndexes), 3) << c.name;
      EXPECT_EQ(trace.Count(CDictionaryManage::kIndexInvalidAtLoad), 2) << c.name;
      EXPECT_EQ(trace.Count(CDictionaryManage::kTableInvalidAtLoad), 2) << c.name;
      EXPECT_EQ(trace.Count(CDictionaryManage::kInvalidNotCollected), c.not_collected) << c.name;
      for (size_t i = 0; i < trace.codes.size(); ++i) {
        if (trace.codes[i] != CDictionaryManage::kInvalidNotCollected) continue;
        const std::string& text = trace.texts[i];
        const bool names_one = text.find("[201]") != std::string::npos || text.find("[203]") != std::string::npos ||
                               text.find("[101]") != std::string::npos || text.find("[103]") != std::string::npos;
        EXPECT_TRUE(names_one) << c.name << ": " << text;
        EXPECT_NE(text.find(std::to_string(kOutOfMemory)), std::string::npos) << c.name << ": " << text;
      }
    }
    InstallTraceRing(nullptr);
  }
}

TEST(RemoveInvalidIndex, DropsOnlyIndexesTheDictionaryNoLongerHolds) {
  ReleaseStand s;
  CDictionaryManage& d = s.dictionary;
  ObjectInfo* table = s.Table(100, "T", 1);
  s.Index(200, table, 1);
  IndexInfo* middle = s.Index(201, table, 1);
  s.Index(202, table, 1);
  d.RemoveInvalidIndex(*table);
  EXPECT_EQ(ReleaseStand::ListOf(table), (std::vector<int32_t>{202, 201, 200}));
  EXPECT_EQ(d.UnregisterIndex(middle), kOk);
  d.RemoveInvalidIndex(*table);
  EXPECT_EQ(ReleaseStand::ListOf(table), (std::vector<int32_t>{202, 200}));
  EXPECT_EQ(d.DeferredCount(DeferQueue::kIndexes), 1);
}

}  // namespace
}  // namespace trelun
