/*
 * Checks, through the common IVirtualStorageFile interface, what the memory and the file storage
 * class answer when neither has a cache behind it. The first test sends the same calls to one
 * object of each class and compares the results with a table. The second runs a flush loop over a
 * mix of both and relies on two of those answers, from HasDirtyBuffers and FlushBuffer, to end it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "storage_service/cache/file_storage.h"
#include "storage_service/memory/memory_storage.h"
#include "storage_service/storage_file_entry.h"
#include "storage_service/virtual_storage_file.h"

namespace trelun::storage_service {
namespace {

// The fixed answers of each class to the operations that do not concern it.
TEST(StorageFile, EachClassGivesItsFixedAnswers) {
  CTrelunMemoryStorage memory;
  // Made without a cache, so the table holds the answers of a file storage in that state.
  CTrelunFileStorage file;
  StorageFileEntry entry;
  HeldLockTable owner;
  std::byte buffer[64] = {};
  int64_t position = 0;

  using Slot = std::function<int64_t(IVirtualStorageFile&)>;
  // Slot returns int64_t so that calls with different result types fit one table. The two answers
  // often mirror each other: SaveChange2File fails on memory and gives 0 on a file, LoadBlock the
  // reverse.
  struct Case {
    const char* slot;
    Slot call;
    int64_t memory_answer;
    int64_t file_answer;
  };
  const Case cases[] = {
      {"SaveChange2File", [&](IVirtualStorageFile& s) { return s.SaveChange2File(&owner, &entry, 1, buffer, buffer, false, nullptr); },
       kStorageOperationFailed, 0},
      {"Save2File", [&](IVirtualStorageFile& s) { return s.Save2File(&entry, true); }, kStorageOperationFailed, 0},
      {"LoadBlock", [&](IVirtualStorageFile& s) { return s.LoadBlock(&owner, 3, 1, &position, 16384, buffer); }, 0,
       kStorageOperationFailed},
      {"FlushBlock", [&](IVirtualStorageFile& s) { return s.FlushBlock(&owner, nullptr, buffer); }, 0,
       kStorageOperationFailed},
      {"ChangeFilePath", [&](IVirtualStorageFile& s) { return s.ChangeFilePath(&owner, &entry, "/x", buffer, {}, 0); },
       0, kStorageOperationFailed},
      {"OpenFile", [&](IVirtualStorageFile& s) { return s.OpenFile(&owner, &entry, 0); }, 0, kStorageOperationFailed},
      {"HasFreeSpace", [&](IVirtualStorageFile& s) { return s.HasFreeSpace(&entry); }, 1, 1},
      {"HasDirtyBuffers", [&](IVirtualStorageFile& s) { return s.HasDirtyBuffers(); }, 0, 0},
      {"FlushBuffer", [&](IVirtualStorageFile& s) { return s.FlushBuffer(&owner); }, kNoDirtyBuffer, kNoDirtyBuffer},
      {"GetUsedSize", [&](IVirtualStorageFile& s) { return s.GetUsedSize(&entry); }, 0, 0},
      {"GetBlockSize", [&](IVirtualStorageFile& s) { return s.GetBlockSize(&entry); }, 0, 0},
      {"GetFileStamp", [&](IVirtualStorageFile& s) { return s.GetFileStamp(&entry); }, 0, 0},
      {"Release", [&](IVirtualStorageFile& s) { return s.Release(); }, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(memory), c.memory_answer) << c.slot;
    EXPECT_EQ(c.call(file), c.file_answer) << c.slot;
  }
  memory.TestSpeed(&owner, buffer, 1, 4096);  // does nothing
}

// The flush of every file's write-back buffers runs until -1: over memory
// files it ends at once.
TEST(StorageFile, AFlushLoopOverFilesWithoutBuffersEndsAtOnce) {
  std::vector<std::unique_ptr<StorageFileEntry>> entries;
  for (int i = 0; i < 4; ++i) {
    entries.push_back(std::make_unique<StorageFileEntry>());
    entries.back()->file_number = static_cast<uint8_t>(i + 1);
    // One file storage without a cache among three memory storages, so the loop below meets both
    // classes.
    if (i == 3) {
      entries.back()->file_type = formats::DataFileType::kCachedTableDataFile;
      entries.back()->storage = std::make_unique<CTrelunFileStorage>();
    } else {
      entries.back()->storage = std::make_unique<CTrelunMemoryStorage>();
    }
  }
  HeldLockTable owner;
  int calls = 0;
  for (auto& entry : entries) {
    // FlushBuffer is called only when HasDirtyBuffers is not 1. The loop ends when there are no
    // dirty buffers and the flush answers kNoDirtyBuffer; here both hold at the first look, so the
    // body is never entered.
    while (entry->storage->HasDirtyBuffers() == 1 || entry->storage->FlushBuffer(&owner) != kNoDirtyBuffer) {
      // Turns an endless loop into a failure: the tenth pass, counted over all entries together,
      // stops the test.
      ASSERT_LT(++calls, 10);
    }
  }
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace trelun::storage_service
