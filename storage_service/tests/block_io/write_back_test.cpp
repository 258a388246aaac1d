/*
 * Checks the write-back buffers that sit between block reads and writes and the file on disk. The
 * fixture keeps a byte string of what the file ought to hold: a write changes that string and then
 * goes to the storage object, and reads are compared with it. The file itself is read by path, so
 * it matches the string only once the buffers have been written back by a flush, a sync, reuse or
 * destruction.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/test_files.h"
#include "storage_service/tests/support/cache_fixture.h"

namespace trelun::storage_service {
namespace {

using formats::DataFileType;
constexpr int32_t kUnit = 16384;

std::vector<std::byte> Filled(size_t size, int value) { return std::vector<std::byte>(size, std::byte(value)); }

class WriteBack : public testing::CacheFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(cache.Initialize(Settings(32)), kOk);
    entry = MakeEntry(80, DataFileType::kCachedTableDataFile, 33554432, 10, "buffered.dbf");
    ASSERT_EQ(CreateFile(*entry), kOk);
    model = trelun::testing::ReadBytes(entry->path);
  }
  CTrelunFileStorage& storage() { return StorageOf(*entry); }
  // The model is changed first and without a bounds check, so position plus size must stay within
  // the file. It holds the new bytes even when WriteBlock fails, which is why callers assert the
  // result.
  int32_t Write(int64_t position, const std::vector<std::byte>& bytes) {
    std::memcpy(model.data() + position, bytes.data(), bytes.size());
    return storage().WriteBlock(&owner, position, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  std::string Read(int64_t position, int32_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(storage().ReadBlock(&owner, position, reinterpret_cast<std::byte*>(bytes.data()), size), kOk);
    return bytes;
  }
  WriteBufferFacts Facts(int64_t position) {
    WriteBufferFacts facts;
    EXPECT_TRUE(storage().buffers().FactsOf(position, &facts));
    return facts;
  }
  std::string OnDisk() { return trelun::testing::ReadBytes(entry->path); }

  HeldLockTable owner;
  std::unique_ptr<StorageFileEntry> entry;
  std::string model;
};

TEST_F(WriteBack, AWriteIntoAnUnboundRegionThenAReadLoadsTheRestInOneRead) {
  const int64_t region = 4 * kWriteBufferRegion;
  ASSERT_EQ(Write(region + 2 * kUnit, Filled(kUnit, 0x22)), kOk);
  WriteBufferFacts facts = Facts(region);
  EXPECT_EQ(facts.state, WriteBufferState::kPartialDirty);
  // In units, 2 marks a unit written but not yet in the file, 1 a unit loaded from the file and 0
  // a unit the buffer holds no bytes for.
  EXPECT_EQ(facts.units, (std::array<uint8_t, 16>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  const uint64_t reads_before = storage().buffers().io_counts().reads;
  EXPECT_EQ(Read(region + 5 * kUnit, kUnit), model.substr(region + 5 * kUnit, kUnit));
  EXPECT_EQ(storage().buffers().io_counts().reads, reads_before + 1);
  facts = Facts(region);
  EXPECT_EQ(facts.state, WriteBufferState::kPartialDirty);
  // The read asks for unit 5 yet fills units 3 to 15. Units 0 and 1 lie before the dirty unit and
  // stay 0, so the buffer still counts as partial.
  EXPECT_EQ(facts.units, (std::array<uint8_t, 16>{0, 0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Read(region + 2 * kUnit, kUnit), model.substr(region + 2 * kUnit, kUnit));
  EXPECT_EQ(storage().HasDirtyBuffers(), 1);
}

TEST_F(WriteBack, AWholeRegionBufferWidensItsDirtyRange) {
  const int64_t region = 2 * kWriteBufferRegion;
  const WriteBufferIoCounts before = storage().buffers().io_counts();
  EXPECT_EQ(Read(region, kUnit), model.substr(region, kUnit));  // one read of the whole region
  EXPECT_EQ(storage().buffers().io_counts().reads, before.reads + 1);
  EXPECT_EQ(Read(region + 7 * kUnit, kUnit), model.substr(region + 7 * kUnit, kUnit));
  EXPECT_EQ(storage().buffers().io_counts().reads, before.reads + 1);
  EXPECT_EQ(Facts(region).state, WriteBufferState::kLoaded);
  ASSERT_EQ(Write(region + 3 * kUnit, Filled(kUnit, 3)), kOk);
  ASSERT_EQ(Write(region + 1 * kUnit, Filled(kUnit, 1)), kOk);
  const WriteBufferFacts facts = Facts(region);
  EXPECT_EQ(facts.state, WriteBufferState::kLoadedDirty);
  // One range covers both writes: unit 1 starts at 1 * 16384 and unit 3 ends at 4 * 16384 = 65536.
  // Unit 2 in between was not written, but its bytes were loaded from the file, so writing the
  // whole range back leaves it as it was.
  EXPECT_EQ(facts.dirty_start, 16384);
  EXPECT_EQ(facts.dirty_end, 65536);
  EXPECT_NE(OnDisk(), model);
  EXPECT_EQ(storage().FlushBuffer(&owner), kOk);
  EXPECT_EQ(Facts(region).state, WriteBufferState::kLoaded);
  EXPECT_EQ(storage().FlushBuffer(&owner), kNoDirtyBuffer);
  EXPECT_EQ(OnDisk(), model);
}

TEST_F(WriteBack, ReadsPastTheBuffersSeeWhatTheBuffersHold) {
  ASSERT_EQ(Write(2 * kUnit, Filled(kUnit, 0x5A)), kOk);
  ASSERT_EQ(Write(kWriteBufferRegion - kUnit, Filled(kUnit, 0x6B)), kOk);
  // A backup-sized read and a read across a region boundary.
  EXPECT_EQ(Read(0, 2 * kWriteBufferRegion), model.substr(0, 2 * kWriteBufferRegion));
  EXPECT_EQ(Read(kWriteBufferRegion - kUnit, 2 * kUnit), model.substr(kWriteBufferRegion - kUnit, 2 * kUnit));
}

TEST_F(WriteBack, WritesPastTheBuffersUpdateThem) {
  EXPECT_EQ(Read(0, kUnit), model.substr(0, kUnit));                     // region 0 whole
  ASSERT_EQ(Write(kWriteBufferRegion + 4 * kUnit, Filled(kUnit, 9)), kOk);  // region 1 in part
  // The write starts at unit 1 and ends one unit into region 2, so it overlaps the loaded region 0
  // and the dirty unit of region 1. If the buffers kept their old bytes, the reads below would
  // return stale ones and the flushes would put the 9s back over the 0x71s.
  ASSERT_EQ(Write(kUnit, Filled(2 * kWriteBufferRegion, 0x71)), kOk);      // straight to the file
  EXPECT_EQ(Read(3 * kUnit, kUnit), model.substr(3 * kUnit, kUnit));
  EXPECT_EQ(Read(kWriteBufferRegion + 4 * kUnit, kUnit), model.substr(kWriteBufferRegion + 4 * kUnit, kUnit));
  // Any result but kOk ends the loop, so a failed flush shows up only in the comparison after it.
  while (storage().FlushBuffer(&owner) == kOk) {
  }
  EXPECT_EQ(OnDisk(), model);
}

TEST_F(WriteBack, PartsOfUnitsKeepTheirOtherBytes) {
  struct Case {
    int64_t position;
    int32_t size;
  };
  // The first case lies inside unit 1. The second puts 10 bytes at the end of unit 2 and 30 at the
  // start of unit 3. The third fills unit 0 and one byte of unit 1.
  const Case cases[] = {{5 * kWriteBufferRegion + kUnit + 50, 100},
                        {6 * kWriteBufferRegion + 3 * kUnit - 10, 40},
                        {7 * kWriteBufferRegion, kUnit + 1}};
  int value = 1;
  for (const Case& c : cases) {
    ASSERT_EQ(Write(c.position, Filled(static_cast<size_t>(c.size), value++)), kOk);
    EXPECT_EQ(Read(c.position - c.position % kUnit, 2 * kUnit), model.substr(c.position - c.position % kUnit, 2 * kUnit));
  }
  ASSERT_EQ(storage().WriteBackAndSync(&owner), kOk);
  EXPECT_EQ(storage().HasDirtyBuffers(), 0);
  EXPECT_EQ(OnDisk(), model);
}

TEST_F(WriteBack, ReusedBuffersAndTheDestructorWriteBack) {
  // More regions than buffers: the least recently used are written back.
  for (int64_t region = 1; region <= kWriteBufferCount + 4; ++region) {
    ASSERT_EQ(Write(region * kWriteBufferRegion + (region % 16) * kUnit, Filled(kUnit, static_cast<int>(region))), kOk);
  }
  ASSERT_EQ(Write(0, Filled(100, 0x7E)), kOk);
  // Destroying the storage object has to write back what is still dirty. OnDisk needs only the
  // path, so it works afterwards.
  entry->storage.reset();
  EXPECT_EQ(OnDisk(), model);
}

TEST_F(WriteBack, AKilledChildLeavesWhatItSynced) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < 40; ++i) {
      // The child leaves through _exit so that it does not run the parent's test teardown; the
      // codes tell a failed write (2) from a failed sync (3).
      if (Write(i * 3 * kUnit + 16384, Filled(kUnit, i + 1)) != kOk) _exit(2);
    }
    if (storage().WriteBackAndSync(&owner) != kOk) _exit(3);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // fork gave the child its own copy of memory, so its changes to the model are not seen here and
  // the same writes are applied again: i = 39 fills unit 3 * 39 + 1 = 118.
  for (int i = 0; i < 40; ++i) {
    const std::vector<std::byte> bytes = Filled(kUnit, i + 1);
    std::memcpy(model.data() + i * 3 * kUnit + 16384, bytes.data(), bytes.size());
  }
  EXPECT_EQ(OnDisk(), model);
}

TEST(WriteBackWithoutBuffers, EverythingGoesToTheFile) {
  const auto folder = trelun::testing::MakeTempFolder("trelun-unbuffered");
  const std::string path = (folder / "plain").string();
  platform::File file;
  ASSERT_EQ(file.Open(path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew), 0);
  ASSERT_EQ(file.SetSize(1048576), 0);
  WriteBackBuffers none(false);
  const BlockFileHandles handles{&file, nullptr, &path};
  const std::vector<std::byte> bytes = Filled(kUnit, 4);
  ASSERT_EQ(none.Write(handles, kUnit, bytes.data(), kUnit), kOk);
  EXPECT_EQ(none.HasDirty(), 0);
  EXPECT_EQ(trelun::testing::ReadBytes(path)[kUnit], 4);
  std::byte back[8];
  EXPECT_EQ(none.Read(handles, 0, back, 0), kFailed);
  EXPECT_EQ(none.Read(handles, 1048576 - 4, back, 8), kFailed);  // past the end
  EXPECT_EQ(none.FlushOne(handles), -1);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trelun::storage_service
