// Dropping a table of an open cached table file by id, as dropping the
// file asks: its rows leave the file, its indexes' keys their index files
// (a failure there is logged and the drop goes on), and the table and its
// indexes leave the catalogue; a table whose rows cannot go stays whole.
#include <gtest/gtest.h>

#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/host/wiring/cached_table_opener.h"
#include "server/storage/tests/support/cached_table_fixture.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::storage::testing {
namespace {

constexpr int32_t kTable = static_cast<int32_t>(trelun::testing::kRowObjectId);
constexpr int32_t kUncatalogued = 88;  // in the dictionary, unknown to the file's catalogue
constexpr int32_t kIndex = 300;
constexpr uint8_t kIndexFile = 12;   // no index file of that number is open

struct AcceptingIndexFiles final : IndexFileTable {
  int32_t AttachIndex(uint8_t, IndexInfo*) override { return kOk; }
};

class HostDropObjectById : public CachedOneTableFixture {
 protected:
  void SetUp() override {
    CachedOneTableFixture::SetUp();
    ASSERT_EQ(dictionary_.InitIdMaps(8, 8, 8, 8, 8), kOk);
    ASSERT_EQ(dictionary_.AddDatabase(trelun::testing::MakeDatabaseRecord("Trelun", 0), 0), kOk);
    dictionary_.SetIndexFileTable(&index_files_);
    parts_.Bind(nullptr, &dictionary_, &stamps_source_, TableLockServices{});
    parts_.SetOpenFile(kTableFileNumber, file_.get());
  }
  void TearDown() override {
    parts_.SetOpenFile(kTableFileNumber, nullptr);
    dictionary_.ClearDictionary();
    DrainRetired();
    CachedOneTableFixture::TearDown();
  }
  // The dictionary's own descriptor of a table in the file.
  ObjectInfo* Catalogue(int32_t id, const char* name) {
    ObjectInfo* object = NewObjectInfo();
    object->m_nObjectID = id;
    object->m_nObjectType = 1;
    object->m_nFileNo = kTableFileNumber;
    trelun::testing::CopyField(object->m_sObjectName, name);
    EXPECT_EQ(dictionary_.RegisterObject(object), kOk);
    return object;
  }
  void AddIndex(ObjectInfo* owner, int32_t id) {
    IndexInfo* index = NewIndexInfo();
    index->m_nIndexID = id;
    index->m_nObjectID = owner->m_nObjectID;
    index->m_pObject = owner;
    index->m_nFileNo = kIndexFile;
    trelun::testing::CopyField(index->m_sIndexName, "BY_ID");
    index->m_pNext = owner->m_pIndexList;
    owner->m_pIndexList = index;
    EXPECT_EQ(dictionary_.RegisterIndex(index), kOk);
  }

  AcceptingIndexFiles index_files_;
  CDictionaryManage dictionary_;
  HostCachedTableParts parts_;
};

TEST_F(HostDropObjectById, RowsIndexesAndCatalogueEntriesGoTogether) {
  AddIndex(Catalogue(kTable, "T"), kIndex);
  PlaceRow(*writer_, table_manager_, std::string(200, 'r'));
  trelun::testing::TraceCapture trace;

  ASSERT_EQ(parts_.DropObjectById(CallFor(*writer_), kTable), kOk);
  EXPECT_EQ(file_->HasObject(kTable), kNullArgument);
  EXPECT_EQ(table_manager_->GetBlockCount(), 0);
  EXPECT_EQ(dictionary_.FindObjectByID(kTable), nullptr);
  EXPECT_EQ(dictionary_.FindIndexByID(kIndex), nullptr);
  bool logged = false;
  for (const auto& line : trace.Lines()) logged = logged || line.code == 100102006;
  EXPECT_TRUE(logged) << "the index file that is not open";
  EXPECT_EQ(parts_.DropObjectById(CallFor(*writer_), kTable), kNullArgument);
}

TEST_F(HostDropObjectById, ATableWhoseRowsCannotGoStaysWhole) {
  CTableManage* manager = nullptr;
  ASSERT_EQ(file_->AddObjectEntry(CallFor(*writer_), kUncatalogued, 1, 0, &manager), kOk);
  AddIndex(Catalogue(kUncatalogued, "U"), kIndex);

  EXPECT_EQ(parts_.DropObjectById(CallFor(*writer_), kUncatalogued), kNullArgument);
  EXPECT_EQ(file_->HasObject(kUncatalogued), kOk);
  EXPECT_NE(dictionary_.FindObjectByID(kUncatalogued), nullptr);
  EXPECT_NE(dictionary_.FindIndexByID(kIndex), nullptr);
}

}  // namespace
}  // namespace trelun::storage::testing
