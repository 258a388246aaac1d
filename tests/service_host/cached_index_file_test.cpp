// A cached index file added to a server started in this process against
// the instance's real TrelunStorage: the file command adds it, the server
// opens it over its buffer cache, and the catalogue's question which file
// holds an index is answered by the file's directory; the next start drops
// the entry of an index the dictionary does not know. A session's change
// list that passes its bound is released by the server: the index blocks
// it names, changed through the tree, reach the data file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "formats/data_file_types.h"
#include "platform/service/service_control.h"
#include "server/host/wiring/buffer_cache_seam.h"
#include "server/host/wiring/cached_index_opener.h"
#include "server/host/wiring/memory_file_opener.h"
#include "server/host/shell/service_manager.h"
#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/system/data_file_registry_commands.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

// An index block without the flags the queue, the writer and the block
// locks change.
std::string SettledBlock(const uint8_t* data) {
  std::string bytes(reinterpret_cast<const char*>(data), kIndexBlockSize);
  IndexBlockHead* head = IndexHeadOf(reinterpret_cast<uint8_t*>(bytes.data()));
  head->Dirty = 0;
  head->Queued = 0;
  head->ChangeCounter = 0;
  head->LockState = 0;
  head->LockStamp = 0;
  head->ShareCount = 0;
  return bytes;
}

// The index block at `position` of the file, settled ("" when the file is
// shorter).
std::string DiskBlock(const std::string& path, int64_t position) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(kIndexBlockSize, '\0');
  in.seekg(position);
  in.read(bytes.data(), kIndexBlockSize);
  if (in.gcount() != kIndexBlockSize) return {};
  return SettledBlock(reinterpret_cast<const uint8_t*>(bytes.data()));
}

TEST_F(ServiceInstance, AnAddedIndexFileOpensOverTheCacheAndAnswersForItsIndexes) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  ASSERT_TRUE(GlobalConfig().Load(ConfigFilePath()));
  ServerRuntime runtime;
  CGreshMemServiceManage manager(runtime);
  ASSERT_EQ(runtime.CreateMainSession(), kOk);
  ASSERT_EQ(manager.LoadConfiguration({}), kOk);
  ASSERT_EQ(manager.InitializeSystem(), kOk);
  CSystemManage* manage = runtime.manage();
  ASSERT_NE(manage, nullptr);

  const int64_t stamp = runtime.stamps().GetTimestamp(nullptr);
  const int32_t added = manage->file_commands().AddQuoltFile(
      stamp, "index1.dbf", "IndexOne", static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile),
      int64_t{64} << 20, 10);
  ASSERT_EQ(added, kOk) << FilesText(LogFolder(), "TrelunStorage");
  QuoltFileEntry* entry = nullptr;
  ASSERT_EQ(manage->file_commands().FindQuoltFileByName("IndexOne", &entry), kOk);
  ASSERT_NE(entry, nullptr);
  CCacheIndexFile* file = CachedIndexFileOf(entry->file.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetFileNumber(), entry->file_number);

  SessionTransaction* session = &runtime.main_session()->transaction;
  const IndexFileContext context{session, stamp, nullptr};
  const uint8_t types[] = {11};
  ASSERT_EQ(file->AddIndexEntry(context, 5000, 1, types), kOk);
  CacheBlockGuard guard(file->cache());
  uint32_t block = 0;
  uint64_t block64 = 0;
  ASSERT_EQ(file->AllocBlock(context, &guard, 5000, &block, &block64, kIndexBlockSize, kAllocRootOrMeta), kOk);
  ASSERT_EQ(file->SetRootBlock(context, 5000, block), kOk);
  (void)guard.Release(session);

  RegistryFileTable table;
  table.Bind(&manage->data_files());
  EXPECT_TRUE(table.HoldsObject(entry->file_number, 5000));
  EXPECT_FALSE(table.HoldsObject(entry->file_number, 5001));
  // The cache asks the file about its blocks through the host.
  auto* host = dynamic_cast<HostBufferCache*>(manage->cache_manager());
  ASSERT_NE(host, nullptr);
  uint8_t kind = 0;
  EXPECT_EQ(host->cache().settings().files->Standing(entry->file_number, &kind), CachedFileStanding::kOpen);
  EXPECT_EQ(kind, kCachedIndexFileKind);
  EXPECT_EQ(manage->FlushAllToDisk(), kOk);
  const uint8_t number = entry->file_number;
  runtime.RaiseStopping();
  manager.Stop();
  manager.Release();

  // The next start opens the file from its record; index 5000 has no index
  // record in the dictionary, so its entry and its block go.
  ServerRuntime again;
  CGreshMemServiceManage restarted(again);
  ASSERT_EQ(again.CreateMainSession(), kOk);
  ASSERT_EQ(restarted.LoadConfiguration({}), kOk);
  ASSERT_EQ(restarted.InitializeSystem(), kOk);
  QuoltFileEntry* reopened = again.manage()->data_files().entry(number);
  ASSERT_NE(reopened, nullptr);
  CCacheIndexFile* index_file = CachedIndexFileOf(reopened->file.get());
  ASSERT_NE(index_file, nullptr);
  EXPECT_EQ(index_file->HasObject(5000), kNullArgument);
  EXPECT_EQ(index_file->GetBlockOwner(block), 0u);
  again.RaiseStopping();
  restarted.Stop();
  restarted.Release();
}

TEST_F(ServiceInstance, AFullChangeListWritesTheIndexBlocksChangedThroughTheTree) {
  ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
  ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
  ASSERT_TRUE(GlobalConfig().Load(ConfigFilePath()));
  ServerRuntime runtime;
  CGreshMemServiceManage manager(runtime);
  ASSERT_EQ(runtime.CreateMainSession(), kOk);
  ASSERT_EQ(manager.LoadConfiguration({}), kOk);
  ASSERT_EQ(manager.InitializeSystem(), kOk);
  CSystemManage* manage = runtime.manage();
  ASSERT_NE(manage, nullptr);
  const int64_t stamp = runtime.stamps().GetTimestamp(nullptr);
  ASSERT_EQ(manage->file_commands().AddQuoltFile(stamp, "index2.dbf", "IndexTwo",
                                                 static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile),
                                                 int64_t{64} << 20, 10),
            kOk)
      << FilesText(LogFolder(), "TrelunStorage");
  QuoltFileEntry* entry = nullptr;
  ASSERT_EQ(manage->file_commands().FindQuoltFileByName("IndexTwo", &entry), kOk);
  CCacheIndexFile* file = CachedIndexFileOf(entry->file.get());
  ASSERT_NE(file, nullptr);
  const uint8_t number = entry->file_number;

  // The session's own change list, as a statement fills it.
  SessionTransaction* session = &runtime.main_session()->transaction;
  CMapDataModify& modified = *runtime.main_session()->current_modified;
  modified.Clear();
  const IndexFileContext context{session, stamp, &modified};
  const uint8_t types[] = {11};
  ASSERT_EQ(file->AddIndexEntry(context, trelun::testing::kHarnessIndexId, 1, types), kOk);
  // The file is new: its first block goes where its used part ends.
  const int64_t root_position = file->header()->UsedEnd;
  CachedIndexNodeFile nodes(*file, context);
  CachedIndexBlockLocks locks(*file, context);
  trelun::testing::TreeHarness tree(200);
  tree.nodes = &nodes;
  tree.block_locks = &locks;
  for (int32_t value = 1; value <= 20; ++value) ASSERT_EQ(tree.Insert(value, value), kOk);
  uint32_t root = 0;
  ASSERT_EQ(file->GetRootBlock(&root, trelun::testing::kHarnessIndexId), kOk);
  ASSERT_TRUE(modified.Contains(number, root));
  CacheBlockGuard guard(file->cache());
  const uint8_t* image = file->ConvertBlockNotoAddr(context, &guard, root, kLoadModeBySize);
  ASSERT_NE(image, nullptr);
  const std::string changed = SettledBlock(image);
  (void)guard.Release(session);

  // Listed but not yet released, the block is not written: the cache's
  // flush waits until the persistence service has handled all it was given.
  BufferCacheManager* cache = manage->cache_manager();
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->FlushAll(), kOk);
  EXPECT_NE(DiskBlock(entry->path, root_position), changed);

  // The rest of a large transaction (blocks the file does not have) takes
  // the list past its bound: the server's release queues what it names.
  uint32_t other = 1u << 30;
  while (modified.Contains(number, root) && modified.Count() < CMapDataModify::kCapacity) {
    ASSERT_EQ(file->AddModifiedBlock(context, other++), kOk);
  }
  EXPECT_EQ(modified.Count(), 0u);
  ASSERT_EQ(cache->FlushAll(), kOk);
  EXPECT_EQ(DiskBlock(entry->path, root_position), changed) << "root block " << root;

  runtime.RaiseStopping();
  manager.Stop();
  manager.Release();
}

}  // namespace
}  // namespace trelun::e2e
