#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "formats/layout_field.h"
#include "formats/tests/support/memory_image_builder.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/host/wiring/catalog_object_binder.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace trelun {
namespace {

using formats::testing::TestMemoryImage;
using storage::testing::FakeStamps;

constexpr size_t kImageSize = 4 << 20;

// A data file image whose directory holds table 5 (kind 1, blocks 1 and 2
// on its empty-block chain), graph object 7 with its companion, and the
// entry of a table the catalogue no longer knows (6).
class ObjectBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    table = stand.Register(5, ObjectKind::Table2, "T", 0);
    graph = stand.Register(7, ObjectKind::GraphNode, "G", 0);
    companion = NewObjectInfo();  // released with the graph object
    companion->m_nObjectID = 7;
    graph->m_pCompanion = companion;
    image.Initialise();
    for (int n = 0; n < 3; ++n) ASSERT_NE(image.AddBlock(4096, 5), 0);
    int64_t head = 0;
    image.Chain({1, 2}, &head);
    Entry(0, 5, 1);
    LAYOUT_STORE(image.base() + DirectoryEntryOffset(0), ObjectDirectoryEntry, empty_chain, head);
    Entry(1, 7, kObjectWithCompanion);
    Entry(2, 7, kCompanionObject);
    Entry(3, 6, 1);
  }
  void Entry(int32_t index, int32_t id, uint8_t kind) {
    uint8_t* entry = image.base() + DirectoryEntryOffset(index);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, object_id, id);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, kind, kind);
  }
  MemoryFileServices services() { return {&stamps, &binder, nullptr}; }
  void ExpectRefused(int32_t result) {
    CMemoryFile file(services());
    EXPECT_EQ(file.SetFileAddr(image.base(), image.size()), result);
    ASSERT_EQ(file.Close(), kOk);
    EXPECT_EQ(table->m_pObjectManage, nullptr);
    EXPECT_EQ(table->m_pDataFile, nullptr);
    EXPECT_EQ(graph->m_pObjectManage, nullptr);
  }

  testing::DictionaryStand stand;
  CatalogObjectBinder binder{stand.dictionary, TableLockServices{}};
  FakeStamps stamps;
  TestMemoryImage image{kImageSize};
  ObjectInfo* table = nullptr;
  ObjectInfo* graph = nullptr;
  ObjectInfo* companion = nullptr;
};

TEST_F(ObjectBinding, KnownEntriesGetManagersOverTheirChainsAndLoseThemAtClose) {
  CMemoryFile file(services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  uint8_t* entry = image.base() + DirectoryEntryOffset(0);
  ASSERT_NE(table->m_pObjectManage, nullptr);
  auto* manager = static_cast<CObjectManage*>(static_cast<IVirtualObjectManage*>(table->m_pObjectManage));
  EXPECT_EQ(manager->GetBlockCount(), 2);
  EXPECT_NE(manager->FindBlock(1), nullptr);
  EXPECT_NE(manager->FindBlock(2), nullptr);
  EXPECT_EQ(manager->FindBlock(3), nullptr);
  EXPECT_EQ(manager->GetObjectEntry(), entry);
  EXPECT_EQ(table->m_pDataFile, static_cast<void*>(static_cast<IVirtualMemoryFile*>(&file)));
  EXPECT_EQ(table->m_pFileEntry, entry);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(table->m_pRowCount), entry + offsetof(ObjectDirectoryEntry, row_counter));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(table->m_pAutoIncrement),
            entry + offsetof(ObjectDirectoryEntry, second_counter));
  EXPECT_EQ(table->m_nFileType, kMemoryDataFileType);
  // The graph object and its companion part each get their own.
  ASSERT_NE(graph->m_pObjectManage, nullptr);
  ASSERT_NE(companion->m_pObjectManage, nullptr);
  EXPECT_NE(graph->m_pObjectManage, companion->m_pObjectManage);
  EXPECT_EQ(companion->m_pFileEntry, image.base() + DirectoryEntryOffset(2));
  EXPECT_EQ(companion->m_pAutoIncrement, nullptr);

  ASSERT_EQ(file.Close(), kOk);
  for (ObjectInfo* object : {table, graph, companion}) {
    EXPECT_EQ(object->m_pObjectManage, nullptr);
    EXPECT_EQ(object->m_pDataFile, nullptr);
    EXPECT_EQ(object->m_pRowCount, nullptr);
  }
}

// The recycle chain's block numbers, head first.
std::vector<int32_t> Recycled(const CMemoryFile& file) {
  std::vector<int32_t> numbers;
  const int64_t head = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, recycle_chain_head);
  EXPECT_EQ(WalkMapChain(file.image(), head, [&](const MappedBlock& b) { numbers.push_back(b.block_number); }), kOk);
  return numbers;
}

// Emptying keeps the entry with empty chains, gives the blocks to the
// recycle chain behind those given before, empties the manager and the
// holders' insert blocks; dropping a graph object frees both of its
// entries.
TEST_F(ObjectBinding, TruncateAndDropGiveTheBlocksBack) {
  // Block 3 on the graph object's full chain, nothing on its companion's.
  int64_t head = 0;
  image.Chain({3}, &head);
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(1), ObjectDirectoryEntry, full_chain, head);
  LAYOUT_STORE(image.base(), MemoryFileHeader, object_count, 4);
  CMemoryFile file(services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  std::vector<TableTransSlot> slots(kTableTransSlotCount, TableTransSlot{77, 12345});
  TableTransSlot* own_slots = table->m_pTransSlots;
  table->m_pTransSlots = slots.data();
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(0), ObjectDirectoryEntry, row_counter, int64_t{9});

  StorageCallContext context;
  context.stamp = 4000;
  ASSERT_EQ(file.TruncateObject(context, 5), kOk);
  const uint8_t* entry = image.base() + DirectoryEntryOffset(0);
  EXPECT_EQ(LAYOUT_LOAD(entry, ObjectDirectoryEntry, object_id), 5);
  EXPECT_EQ(LAYOUT_LOAD(entry, ObjectDirectoryEntry, empty_chain), 0);
  EXPECT_EQ(LAYOUT_LOAD(entry, ObjectDirectoryEntry, row_counter), 0);
  EXPECT_EQ(Recycled(file), (std::vector<int32_t>{1, 2}));
  auto* manager = static_cast<CObjectManage*>(static_cast<IVirtualObjectManage*>(table->m_pObjectManage));
  EXPECT_EQ(manager->GetBlockCount(), 0);
  for (const TableTransSlot& slot : slots) {
    EXPECT_EQ(slot.m_nFillBlock, 0);
    EXPECT_EQ(slot.m_nTransactionId, 77);
  }
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, object_count), 4);

  ASSERT_EQ(file.DropObject(context, 7), kOk);
  EXPECT_EQ(LAYOUT_LOAD(image.base() + DirectoryEntryOffset(1), ObjectDirectoryEntry, object_id), 0);
  EXPECT_EQ(LAYOUT_LOAD(image.base() + DirectoryEntryOffset(2), ObjectDirectoryEntry, object_id), 0);
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, object_count), 2);
  EXPECT_EQ(Recycled(file), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, newest_change), 4000);
  EXPECT_EQ(file.DropObject(context, 7), kOk);  // gone already: nothing changes
  EXPECT_EQ(LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, object_count), 2);
  // The emptied manager takes a block again and finds it by its number (a
  // recovery replays the inserts that followed a TRUNCATE into it).
  const int64_t recycled = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, recycle_chain_head);
  MappedBlock block{};
  ASSERT_EQ(CheckChainEntry(file.image(), recycled, &block), kOk);
  ASSERT_EQ(manager->AddBlock(nullptr, recycled, true), kOk);
  EXPECT_TRUE(manager->HasBlock(block.block_number, 0));
  table->m_pTransSlots = own_slots;
  ASSERT_EQ(file.Close(), kOk);
}

// CREATE TABLE adds the entry before the dictionary knows the table: the
// descriptor being created takes the new entry's manager, and once the
// object leaves the file the binder forgets it and detaches the descriptor;
// an entry of a table nobody creates gets no manager.
TEST_F(ObjectBinding, ATableBeingCreatedIsBoundAndForgottenWhenItLeavesTheFile) {
  CMemoryFile file(services());
  ASSERT_EQ(file.SetFileAddr(image.base(), image.size()), kOk);
  ObjectInfo* made = NewObjectInfo();
  ASSERT_NE(made, nullptr);
  made->m_nObjectID = 40;
  StorageCallContext context;
  context.stamp = 5000;
  binder.SetCreatingObject(made);
  ASSERT_EQ(file.AddObject(context, 40, 1, 0), kOk);
  binder.SetCreatingObject(nullptr);
  ASSERT_NE(made->m_pObjectManage, nullptr);
  EXPECT_EQ(made->m_pDataFile, static_cast<void*>(static_cast<IVirtualMemoryFile*>(&file)));
  EXPECT_EQ(made->m_nFileType, kMemoryDataFileType);
  EXPECT_EQ(binder.ManagerOf(&file, 40, 1), made->m_pObjectManage);
  // Unknown and not being created: the entry is kept, nothing is bound.
  ASSERT_EQ(file.AddObject(context, 41, 1, 0), kOk);
  EXPECT_EQ(binder.ManagerOf(&file, 41, 1), nullptr);

  ASSERT_EQ(file.DropObject(context, 40), kOk);
  binder.ForgetObject(&file, 40, *made);
  EXPECT_EQ(binder.ManagerOf(&file, 40, 1), nullptr);
  EXPECT_EQ(made->m_pObjectManage, nullptr);
  EXPECT_EQ(made->m_pDataFile, nullptr);
  // The table that stays keeps its manager.
  EXPECT_NE(table->m_pObjectManage, nullptr);
  ASSERT_EQ(file.Close(), kOk);
  FreeObjectInfo(made);
}

// A refused entry after a bound one: the open fails and the descriptor
// bound before it lets go of its manager again.
TEST_F(ObjectBinding, ACompanionEntryWithoutItsCompanionUndoesTheBinding) {
  graph->m_pCompanion = nullptr;
  ExpectRefused(kNullArgument);
  graph->m_pCompanion = companion;
}

TEST_F(ObjectBinding, AChainThatLoopsUndoesTheBinding) {
  const int64_t third = image.EntryOffset(3);
  LAYOUT_STORE(image.base() + third, BlockMapEntry, next, third);
  LAYOUT_STORE(image.base() + DirectoryEntryOffset(1), ObjectDirectoryEntry, full_chain, third);
  ExpectRefused(kMemoryFileDamaged);
}

}  // namespace
}  // namespace trelun
