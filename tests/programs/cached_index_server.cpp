// Plays the server's side of a cached index file against the running
// TrelunStorage of the instance in TRELUN_HOME, with the real buffer cache
// and its flush half.
//   cached_index_server build <file> <digest path>
//       opens the index file, adds indexes 7 and 8, fills index 7 with
//       3000 keys through the tree, gives index 8 blocks of its own and
//       drops it, commits (every changed block queued, the stamp
//       confirmed), flushes everything, writes the digest and prints
//       "flushed <result>"; then waits to be killed
//   cached_index_server read <file> <digest path>
//       opens the index file as the service loaded it again, writes the
//       digest and prints "loaded <index 8 present> <keys of index 7>"
// The digest: the directory entries of the header, then for every block
// the Map gives index 7 its number and its bytes, without the flags the
// writer and the lock leave. Exit 2: bad arguments; 3: the cache could not
// be attached; 4: the file would not open; 5: a step failed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/shared_memory.h"
#include "server/storage/btree/testing/tree_harness.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_index_node_file.h"
#include "server/storage/index/pipeline_index_flush.h"
#include "server/storage/tests/support/cache_fakes.h"
#include "server/storage/tests/support/region_file_table.h"

namespace {

using namespace trelun;
using trelun::storage::testing::RegionFileTable;
using trelun::storage::testing::TestSession;

constexpr uint32_t kFilled = trelun::testing::kHarnessIndexId;
constexpr uint32_t kDropped = 8;
constexpr int64_t kStamp = 5000;
constexpr int64_t kKeys = 3000;

// The buffer cache's questions go to the index file.
struct Router final : ICachedFiles {
  CCacheIndexFile* file = nullptr;
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = kCachedIndexFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint16_t pins) override {
    return file == nullptr ? kCacheInUse : file->ReleaseCachedBlock(block, entry, pins);
  }
  int32_t AttachCacheBlock(uint8_t, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                           CachedBlockDescriptor** bound) override {
    return file == nullptr ? kAttachedBefore : file->AttachCacheBlock(block, entry, image, bound);
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t, int64_t) override {}
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

// The commit: every block of the change list queued for writing.
struct CommitRelease final : IModifiedBlockRelease {
  CCacheIndexFile* file = nullptr;
  SessionTransaction* session = nullptr;
  int32_t failures = 0;
  void ReleaseModifiedFiles(CMapDataModify& list) override {
    for (uint32_t i = 0; i < list.Count(); ++i) {
      const DataModifyEntry& entry = list.At(i);
      if (entry.file_number == 0) continue;  // removed
      if (file->QueueBlockFlush(session, entry.number, kStamp) != kOk) ++failures;
    }
    list.Clear();
  }
};

struct Server {
  platform::SharedMemory status_memory;
  formats::StatusBlockView status;
  RegionFileTable table;
  Router router;
  CommitRelease release;
  TestSession session{1};
  CMapDataModify modified;
  std::unique_ptr<CBufferCacheManage> cache;
  std::unique_ptr<PipelineIndexFlush> flush;
  std::unique_ptr<CCacheIndexFile> file;
  uint8_t number = 0;

  int Start(uint8_t file_number) {
    number = file_number;
    if (status_memory.Open(formats::kStatusBlockName) != 0) return 3;
    status = formats::StatusBlockView(static_cast<std::byte*>(status_memory.data()), status_memory.size());
    CacheFlushSettings flush_settings;
    flush_settings.files = &table;
    flush_settings.service_alive = [this] { return status.valid() && status.PersistenceServiceAlive(); };
    BufferCacheSettings settings;
    settings.files = &router;
    settings.flush_settings = flush_settings;
    cache = std::make_unique<CBufferCacheManage>(settings);
    if (cache->Init() != kOk) return 3;
    table.Attach(cache->region());
    table.OpenFile(file_number, kCachedIndexFileKind);
    if (cache->io().InitFileLoadEvent(file_number) != kOk) return 3;
    flush = std::make_unique<PipelineIndexFlush>(cache->io().flush());
    CacheIndexFileServices services;
    services.cache = cache.get();
    services.release = &release;
    services.flush = flush.get();
    file = std::make_unique<CCacheIndexFile>(services);
    router.file = file.get();
    release.file = file.get();
    release.session = session.get();
    return file->Open(file_number) == kOk ? 0 : 4;
  }
  IndexFileContext Context() { return IndexFileContext{session.get(), kStamp, &modified}; }

  // Directory entries, then every block of index 7 without its writer's
  // and lock's flags.
  bool WriteDigest(const std::string& path) {
    std::vector<std::byte> digest;
    const auto* header = reinterpret_cast<const std::byte*>(file->header());
    const int32_t max = file->header()->MaxObjectCount;
    digest.insert(digest.end(), header + formats::kIndexHeaderDirectoryOffset,
                  header + formats::kIndexHeaderDirectoryOffset + max * sizeof(formats::IndexObjectEntry));
    for (uint32_t b = 1; b < static_cast<uint32_t>(file->header()->NextBlockNumber); ++b) {
      if (file->GetBlockOwner(b) != kFilled) continue;
      CacheBlockGuard guard(cache.get());
      uint8_t* data = file->ConvertBlockNotoAddr(Context(), &guard, b, kLoadModeBySize);
      if (data == nullptr) return false;
      std::vector<std::byte> block(reinterpret_cast<std::byte*>(data), reinterpret_cast<std::byte*>(data) + kIndexBlockSize);
      IndexBlockHead* head = IndexHeadOf(reinterpret_cast<uint8_t*>(block.data()));
      head->Dirty = 0;
      head->Queued = 0;
      head->ChangeCounter = 0;
      head->LockState = 0;
      head->LockStamp = 0;
      head->ShareCount = 0;
      const auto* at = reinterpret_cast<const std::byte*>(&b);
      digest.insert(digest.end(), at, at + sizeof b);
      digest.insert(digest.end(), block.begin(), block.end());
      (void)guard.Release(session.get());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(digest.data()), static_cast<std::streamsize>(digest.size()));
    return static_cast<bool>(out);
  }
};

// A failed step, named on the line the test waits for.
int Failed(const char* step, int32_t rc) {
  printf("flushed failed %s %d\n", step, rc);
  fflush(stdout);
  return 5;
}

int Build(Server& server, const std::string& digest) {
  const uint8_t types[] = {11};
  const IndexFileContext context = server.Context();
  if (const int32_t rc = server.file->AddIndexEntry(context, kFilled, 1, types); rc != kOk) return Failed("add", rc);
  if (const int32_t rc = server.file->AddIndexEntry(context, kDropped, 1, types); rc != kOk) return Failed("add", rc);
  CachedIndexNodeFile nodes(*server.file, context);
  CachedIndexBlockLocks locks(*server.file, context);
  trelun::testing::TreeHarness tree(200);
  tree.nodes = &nodes;
  tree.block_locks = &locks;
  for (int64_t id = 1; id <= kKeys; ++id) {
    if (const int32_t rc = tree.Insert(static_cast<int32_t>((id * 7919) % 1000), id); rc != kOk) {
      return Failed("insert", rc);
    }
  }
  // Index 8 gets blocks of its own, then goes.
  for (int i = 0; i < 3; ++i) {
    CacheBlockGuard guard(server.cache.get());
    uint32_t block = 0;
    uint64_t block64 = 0;
    const int32_t rc =
        server.file->AllocBlock(context, &guard, kDropped, &block, &block64, kIndexBlockSize, kAllocRootOrMeta);
    if (rc != kOk) return Failed("alloc", rc);
    if (i == 0 && server.file->SetRootBlock(context, kDropped, block) != kOk) return Failed("root", 0);
    (void)guard.Release(server.session.get());
  }
  if (server.file->DropIndexBlocks(context, kDropped, true) != kOk) {
    return Failed("drop", 0);
  }
  // Commit.
  server.release.ReleaseModifiedFiles(server.modified);
  if (server.release.failures != 0) return Failed("queue", server.release.failures);
  server.cache->io().AddFlushTimestamp(kStamp);
  server.flush->SetHeaderWork(server.number);
  const int32_t flushed = server.cache->io().FlushAll();
  if (!server.WriteDigest(digest)) return Failed("digest", flushed);
  printf("flushed %d\n", flushed);
  fflush(stdout);
  for (;;) pause();
}

int Read(Server& server, const std::string& digest) {
  if (!server.WriteDigest(digest)) return 5;
  CachedIndexNodeFile nodes(*server.file, server.Context());
  CachedIndexBlockLocks locks(*server.file, server.Context());
  trelun::testing::TreeHarness tree(200);
  tree.nodes = &nodes;
  tree.block_locks = &locks;
  std::vector<trelun::testing::IntKey> keys;
  if (tree.Walk(&keys) != kOk) return 5;
  printf("loaded %d %zu\n", server.file->HasObject(kDropped) == kOk ? 1 : 0, keys.size());
  return 0;
}

int Run(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc != 4 || (command != "build" && command != "read")) return 2;
  Server server;
  if (const int rc = server.Start(static_cast<uint8_t>(atoi(argv[2]))); rc != 0) {
    printf("flushed failed start %d\n", rc);
    return rc;
  }
  return command == "build" ? Build(server, argv[3]) : Read(server, argv[3]);
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
