/*
 * Follows cached data files through the life they lead once created: loaded into a fresh cache,
 * found again in an adopted one, grown, moved and reopened. The fixture's SetUp initializes the
 * cache, and the tests then build an entry and create its file. The loading tests go on to patch
 * bytes on disk, drop the entry and initialize the cache again, so that Open has to take the
 * headers from the file. Results are checked in three places: the return code, the logged message
 * number, and the blocks or bytes left behind.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/test_files.h"
#include "formats/byte_layout_field.h"
#include "formats/system_file_records.h"
#include "storage_service/tests/support/cache_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using formats::CachedFileHeader;
using formats::DataFileType;
using formats::kCacheBlockSize;

// Patches an existing file behind the cache's back, so cached copies of the same bytes are not
// updated. Callers initialize the cache afterwards. A failed ASSERT returns from this helper only,
// and the calling test runs on.
void WriteAt(const std::string& path, int64_t position, const void* bytes, size_t size) {
  platform::File file;
  ASSERT_EQ(file.Open(path, platform::FileAccess::kReadWrite), 0);
  ASSERT_EQ(file.WriteAt(static_cast<uint64_t>(position), bytes, size), 0);
}

class CachedFileLifecycle : public testing::CacheFixture {
 protected:
  void SetUp() override { ASSERT_EQ(cache.Initialize(Settings(32)), kOk); }

  // A table data file with two extension headers and a second Map block at
  // 65536, opened again by a fresh start of the cache.
  std::unique_ptr<StorageFileEntry> FileWithTwoMaps(const char* second_map_tag) {
    // With 1018 objects the file starts with its header at 0, extension headers at 16384 and
    // 32768, and the Map block at 49152. The first free position is therefore 65536, where the
    // second Map block goes.
    auto made = MakeEntry(70, DataFileType::kCachedTableDataFile, 4194304, 1018, "maps.dbf");
    EXPECT_EQ(CreateFile(*made), kOk);
    const int64_t next = 65536;
    // Offset 24 of the first Map block names the position of the next one. Without this link the
    // loader would have no way to reach the block at 65536.
    WriteAt(made->path, 49152 + 24, &next, sizeof next);
    // The header counts the Map block it gained.
    const int64_t used_end = next + 16384;
    // The used end moves from 65536 to 65536 + 16384 = 81920, so the added block lies inside the
    // used part of the file.
    WriteAt(made->path, offsetof(formats::CachedFileHeader, UsedEnd), &used_end, sizeof used_end);
    std::vector<std::byte> map(16384);
    std::memcpy(map.data(), second_map_tag, 4);
    BYTE_LAYOUT_STORE(map.data(), formats::FileMapBlock, MapBlockNumber, 2);
    // Cache links are only valid for the cache that wrote them. The loader has to replace this
    // one, and the link test expects 0 in its place because this block is the last.
    BYTE_LAYOUT_STORE(map.data(), formats::FileMapBlock, NextCacheOffset, int64_t{999});  // stale cache link
    WriteAt(made->path, next, map.data(), map.size());
    // The entry that created the file goes before the cache is initialized again, and a new entry
    // with the same number, size and name takes its place.
    made.reset();

    EXPECT_EQ(cache.Initialize(Settings(32)), kOk);  // a fresh region
    auto entry = MakeEntry(70, DataFileType::kCachedTableDataFile, 4194304, 1018, "maps.dbf");
    return entry;
  }
  // Loads the file through the storage's Initialize, not through OpenFile, which has its own test
  // below. The result code is handed back so that tests can expect failures too.
  int32_t Open(StorageFileEntry& entry) {
    HeldLockTable owner;
    return entry.storage->Initialize(&owner, &entry, 0, nullptr, {}, 0, 0);
  }
};

TEST_F(CachedFileLifecycle, InitializeReadsAndLinksEveryHeaderBlock) {
  auto entry = FileWithTwoMaps("QKDM");
  ASSERT_EQ(Open(*entry), kOk);
  EXPECT_EQ(loaded_size, 4194304);
  std::vector<uint32_t> chain;
  // The list starts at the head recorded under the file's number, 70, and block number 0 ends it.
  for (uint32_t b = cache.header()->FileHeadBlock[70]; b != 0; b = *cache.region().NextBlockEntry(b)) {
    chain.push_back(b);
  }
  ASSERT_EQ(chain.size(), 5u);  // header, two extension headers, two Map blocks
  const formats::CacheRegionView& region = cache.region();
  const std::byte* header = region.BlockAt(chain[0]);
  EXPECT_EQ(std::memcmp(header, "CBDF", 4), 0);
  // A cache link is a byte offset, the block number times kCacheBlockSize, whereas the list walked
  // above holds plain block numbers. The checks that follow compare the two for every neighbouring
  // pair.
  EXPECT_EQ(BYTE_LAYOUT_LOAD(header, CachedFileHeader, NextHeaderCacheOffset), chain[1] * kCacheBlockSize);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(region.BlockAt(chain[1]), formats::FileExtensionHeader, NextCacheOffset),
            chain[2] * kCacheBlockSize);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(region.BlockAt(chain[2]), formats::FileExtensionHeader, NextCacheOffset),
            chain[3] * kCacheBlockSize);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(region.BlockAt(chain[3]), formats::FileMapBlock, NextCacheOffset),
            chain[4] * kCacheBlockSize);
  EXPECT_EQ(BYTE_LAYOUT_LOAD(region.BlockAt(chain[4]), formats::FileMapBlock, NextCacheOffset), 0);
  // The border between the Map blocks lies after 680: that number still resolves to the first
  // block and 681 to the second. A lookup that is off by one fails one of these two lines.
  EXPECT_EQ(region.FindMapBlock(header, 680), region.BlockAt(chain[3]));
  EXPECT_EQ(region.FindMapBlock(header, 681), region.BlockAt(chain[4]));
  EXPECT_EQ(seams.load_threads.back(), 70);
  EXPECT_GE(seams.last_free, 0);
}

// The second Map block is linked and counted as usual, and only its four tag bytes are wrong. The
// failure and its single message therefore come from the tag check on a block reached through the
// chain.
TEST_F(CachedFileLifecycle, AMapBlockWithoutItsTagStopsTheStart) {
  auto entry = FileWithTwoMaps("XXXX");
  storage_service::testing::LogCapture log;
  EXPECT_EQ(Open(*entry), kFailed);
  EXPECT_EQ(log.Count(80001013), 1);
}

// A directory that grew before its last extension header ended the chain
// with 0 names the first Map block there: the file still opens, the Map
// block read once, as a Map.
TEST_F(CachedFileLifecycle, ALastExtensionHeaderNamingTheFirstMapStillOpens) {
  auto made = MakeEntry(73, DataFileType::kCachedTableDataFile, 4194304, 1018, "grown.dbf");
  ASSERT_EQ(CreateFile(*made), kOk);
  const int64_t first_map = 49152;  // header, two extension headers, then the Map block
  // The second extension header, at 32768, would normally hold 0 here. It now names 49152, the
  // same block the file header already gives as its first Map block.
  WriteAt(made->path, 32768 + offsetof(formats::FileExtensionHeader, NextPosition), &first_map, sizeof first_map);
  made.reset();
  ASSERT_EQ(cache.Initialize(Settings(32)), kOk);
  auto entry = MakeEntry(73, DataFileType::kCachedTableDataFile, 4194304, 1018, "grown.dbf");
  ASSERT_EQ(Open(*entry), kOk);
  std::vector<uint32_t> chain;
  for (uint32_t b = cache.header()->FileHeadBlock[73]; b != 0; b = *cache.region().NextBlockEntry(b)) {
    chain.push_back(b);
  }
  // A loader that took the link at its word would count the Map block as a third extension header
  // as well, giving five blocks instead of four.
  ASSERT_EQ(chain.size(), 4u);  // header, two extension headers, one Map block
  EXPECT_EQ(std::memcmp(cache.region().BlockAt(chain[3]), formats::kMapBlockTag, 4), 0);
}

TEST_F(CachedFileLifecycle, AnAdoptedCacheOnlyChecksTheRecordedHeaderBlock) {
  auto made = MakeEntry(71, DataFileType::kCachedIndexFile, 4194304, 10, "kept.dbf");
  ASSERT_EQ(CreateFile(*made), kOk);
  made.reset();
  // These two values, a LoadState of 0 and an attached server, are set before Initialize, which
  // then takes over the existing cache instead of building a new one. The assertion on adopted()
  // confirms that this path was taken.
  cache.header()->LoadState = 0;
  server_attached = true;
  ASSERT_EQ(cache.Initialize(Settings(32)), kOk);
  ASSERT_TRUE(cache.adopted());
  // Loading a header block would take a block from the free list and move its head, so an
  // unchanged head shows that Open used what was already cached.
  const int32_t free_before = cache.header()->FreeBlockHead;
  auto kept = MakeEntry(71, DataFileType::kCachedIndexFile, 4194304, 10, "kept.dbf");
  EXPECT_EQ(Open(*kept), kOk);
  EXPECT_EQ(cache.header()->FreeBlockHead, free_before);  // nothing read again
  // The path names a file that exists, but number 72 has no header block recorded in the adopted
  // cache. The refusal thus depends on the number and not on the file being absent.
  auto unknown = MakeEntry(72, DataFileType::kCachedIndexFile, 4194304, 10, "kept.dbf");
  storage_service::testing::LogCapture log;
  EXPECT_EQ(Open(*unknown), kFailed);
  EXPECT_EQ(log.Count(80001012), 1);
}

TEST_F(CachedFileLifecycle, GrowingWritesZerosAndRecordsTheSize) {
  QuoltFileRecord record{};
  uint8_t block_changed = 0;
  auto entry = MakeEntry(73, DataFileType::kCachedTableDataFile, 4194304, 10, "grow.dbf");
  // The entry keeps raw pointers to these two locals. They are declared before it, so they are
  // destroyed after it.
  entry->file_record = reinterpret_cast<std::byte*>(&record);
  entry->record_block_changed = &block_changed;
  ASSERT_EQ(CreateFile(*entry), kOk);
  // With 10 objects the header and one Map block end at 32768, which leaves 4194304 - 32768 =
  // 4161536 bytes, far below the 128 MB that HasFreeSpace asks for.
  EXPECT_EQ(entry->storage->HasFreeSpace(entry.get()), 0);
  HeldLockTable owner;
  std::vector<std::byte> work(1048576);
  // The growth is 130056192 bytes, that is 124 full work buffers of 1048576 bytes and a rest of
  // 32768, so it does not divide evenly by the buffer.
  ASSERT_EQ(entry->storage->ChangeFileSize(&owner, entry.get(), 0, work, {}, 32768 + 134217728), kOk);
  EXPECT_EQ(std::filesystem::file_size(entry->path), 32768u + 134217728u);
  EXPECT_EQ(entry->file_size, 32768 + 134217728);
  EXPECT_EQ(record.file_size, entry->file_size);
  // Besides the size itself, growing has to raise the change marks: the flag the entry points to
  // and byte 15 of the system header.
  EXPECT_EQ(block_changed, 1);
  EXPECT_EQ(system_header[15], std::byte{1});
  // The header on disk and in the cache carries the new size; room is
  // exactly 128 MB beyond the used end, which is not "more than".
  const std::string head = trelun::testing::ReadBytes(entry->path).substr(0, 64);
  int64_t on_disk = 0;
  // The file size lies at offset 30 of the header, which is not aligned for an int64_t, hence the
  // copy instead of a cast.
  std::memcpy(&on_disk, head.data() + 30, sizeof on_disk);
  EXPECT_EQ(on_disk, entry->file_size);
  EXPECT_EQ(entry->storage->HasFreeSpace(entry.get()), 0);
  // One more byte leaves 134217729 bytes beyond the used end, just over 128 MB, and the answer
  // turns to 1.
  ASSERT_EQ(entry->storage->ChangeFileSize(&owner, entry.get(), 0, work, {}, entry->file_size + 1), kOk);
  EXPECT_EQ(entry->storage->HasFreeSpace(entry.get()), 1);
  // A smaller size changes nothing.
  storage_service::testing::LogCapture log;
  // A request to shrink still returns kOk. Only the logged message tells the caller's maintainer
  // that the size was not taken over.
  ASSERT_EQ(entry->storage->ChangeFileSize(&owner, entry.get(), 0, work, {}, 4194304), kOk);
  EXPECT_EQ(log.Count(80007001), 1);
}

TEST_F(CachedFileLifecycle, MovingCopiesTheFileAndReopensIt) {
  auto entry = MakeEntry(74, DataFileType::kCachedTableDataFile, 4194304, 10, "old.dbf");
  ASSERT_EQ(CreateFile(*entry), kOk);
  CTrelunFileStorage& storage = StorageOf(*entry);
  std::vector<std::byte> block(16384, std::byte{0x33});
  HeldLockTable owner;
  // The block covers bytes 81920 to 98303. Because it has not reached the old file yet, the move
  // has to write it out before copying, or the 0x33 checked below would be missing from the new
  // file.
  ASSERT_EQ(storage.WriteBlock(&owner, 5 * 16384, block.data(), 16384), kOk);  // still in a buffer
  const std::string old_path = entry->path;
  std::vector<std::byte> work(1048576);
  // This test does not create the folders moved and deeper itself, so the target also covers a
  // path whose parents may be absent.
  const std::string target = PathOf("moved/deeper/new.dbf");
  ASSERT_EQ(storage.ChangeFilePath(&owner, entry.get(), target, work, {}, 0), kOk);
  EXPECT_EQ(entry->path, target);
  EXPECT_FALSE(std::filesystem::exists(old_path));
  EXPECT_TRUE(entry->read_write_file.is_open());
  const std::string moved = trelun::testing::ReadBytes(target);
  ASSERT_EQ(moved.size(), 4194304u);
  EXPECT_EQ(moved[5 * 16384], 0x33);
  EXPECT_EQ(moved.substr(0, 4), "CBDF");

  // Two ways to leave the instance folder: an absolute path elsewhere, used as it stands, and a
  // relative one that climbs out of the folder PathOf starts from.
  for (const char* outside : {"/tmp/trelun-moved.dbf", "../x.dbf"}) {
    const std::string path = outside[0] == '/' ? std::string(outside) : PathOf(outside);
    EXPECT_EQ(storage.ChangeFilePath(&owner, entry.get(), path, work, {}, 0), kFailed) << outside;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The target is now the entry's own file. The move must be refused because the path is taken,
  // and the refusal must not remove the file that is there.
  EXPECT_EQ(storage.ChangeFilePath(&owner, entry.get(), target, work, {}, 0), kFailed);  // exists
  EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(CachedFileLifecycle, OpenFileChecksTypeAndSize) {
  auto entry = MakeEntry(75, DataFileType::kCachedTableDataFile, 4194304, 10, "open.dbf");
  ASSERT_EQ(CreateFile(*entry), kOk);
  HeldLockTable owner;
  storage_service::testing::LogCapture log;
  // The entry claims 8388608 bytes while the file on disk has 4194304, so OpenFile fails on the
  // size.
  entry->file_size = 8388608;
  EXPECT_EQ(entry->storage->OpenFile(&owner, entry.get(), 0), kFailed);
  EXPECT_EQ(log.Count(80009003), 1);
  // The right size is restored first, so that the wrong type is the only thing left to refuse.
  // Each failure has its own message number, which tells the two checks apart.
  entry->file_size = 4194304;
  entry->file_type = DataFileType::kMemoryDataFile;
  EXPECT_EQ(entry->storage->OpenFile(&owner, entry.get(), 0), kFailed);
  EXPECT_EQ(log.Count(80009001), 1);
}

}  // namespace
}  // namespace trelun::storage_service
