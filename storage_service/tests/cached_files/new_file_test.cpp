/*
 * Checks what creating a cached data file writes to disk and when it is refused, and then the zero
 * filling that growth uses. Creation tests run an entry through the fixture's CreateFile and read
 * the file back as raw bytes, comparing them with offsets and sizes written out by hand, so a
 * change to the on-disk layout shows up here. Refused or failed creations must leave no file of
 * their own and must not touch another one. The ZeroFill tests work on plain files without a
 * cache, and one of them needs the right to mount a file system.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/test_files.h"
#include "formats/byte_layout_field.h"
#include "storage_service/cache/zero_fill.h"
#include "storage_service/tests/support/cache_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using formats::DataFileType;

// Copies the value out because several header offsets, such as 50 and 90, are not aligned for the
// type read. There is no range check: offset plus the size of T must lie within the bytes.
template <typename T>
T At(const std::string& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class NewCachedFiles : public testing::CacheFixture {
 protected:
  void SetUp() override { ASSERT_EQ(cache.Initialize(Settings(32)), kOk); }
};

TEST_F(NewCachedFiles, AFileBelow4MegabytesIsRefused) {
  storage_service::testing::LogCapture log;
  // One byte below the limit of 4194304. The refusal has to come before anything is created on
  // disk, while the exact limit is accepted a few lines on.
  auto small = MakeEntry(20, DataFileType::kCachedTableDataFile, 4194303, 10, "small.dbf");
  EXPECT_EQ(CreateFile(*small), kFailed);
  EXPECT_EQ(log.Count(80006001), 1);
  EXPECT_FALSE(std::filesystem::exists(small->path));
  auto least = MakeEntry(21, DataFileType::kCachedTableDataFile, 4194304, 10, "least.dbf");
  EXPECT_EQ(CreateFile(*least), kOk);
  EXPECT_EQ(std::filesystem::file_size(least->path), 4194304u);
  EXPECT_EQ(loaded_size, 4194304);
  EXPECT_TRUE(least->read_write_file.is_open());
  // The count covers both attempts, so the refused file was never opened.
  EXPECT_EQ(seams.opened, 1);
}

// The expected 32768 bytes start as zeros and get the known fields put in. Every byte not named
// here must therefore be zero in the file, and a new header field needs its own line in this test.
TEST_F(NewCachedFiles, HeadersAreWrittenByteForByte) {
  struct Case {
    DataFileType type;
    const char* header_tag;
    uint16_t capacity;
  };
  const Case cases[] = {{DataFileType::kCachedTableDataFile, "CBDF", 506}, {DataFileType::kCachedIndexFile, "CBBF", 677}};
  uint8_t number = 30;
  for (const Case& c : cases) {
    auto entry = MakeEntry(number, c.type, 8388608, 100, "head" + std::to_string(number) + ".dbf");
    // No line below puts a save stamp into the expected bytes, so the stamp has to be zero before
    // the file is created.
    entry->last_save_stamp = 0;
    ASSERT_EQ(CreateFile(*entry), kOk);
    const std::string bytes = trelun::testing::ReadBytes(entry->path);
    std::string expected(32768, '\0');
    // The width of each field comes from the type of the argument, which is why the constants
    // below are spelled with int32_t or int64_t. Changing such a type changes the layout being
    // tested.
    auto put = [&](size_t offset, auto value) { std::memcpy(expected.data() + offset, &value, sizeof value); };
    std::memcpy(expected.data(), c.header_tag, 4);
    put(12, number);
    put(14, static_cast<uint8_t>(c.type));
    put(16, uint16_t{7});          // database id
    put(22, int32_t{100});         // maximum object count
    put(30, int64_t{8388608});     // file size
    put(38, int32_t{16384});
    put(42, int32_t{24});
    put(46, int32_t{16384});
    // The 100 objects fit into the header of either type (506 or 677), so there is no extension
    // header and the Map block follows directly at 16384.
    put(50, int32_t{16384});       // first Map block
    put(58, int64_t{32768});       // initial mark
    put(66, int32_t{1});
    // Header and Map block take 16384 bytes each, which puts the used end at 32768.
    put(78, int64_t{32768});       // used end
    put(86, int32_t{680});
    put(98, c.capacity);
    std::memcpy(expected.data() + 16384, "QKDM", 4);
    put(16384 + 20, int32_t{1});
    EXPECT_EQ(bytes.substr(0, 32768), expected) << c.header_tag;
    // Past the two blocks the rest of the 8388608 bytes must be zeros.
    EXPECT_EQ(bytes.find_first_not_of('\0', 32768), std::string::npos);
    ++number;
  }
}

TEST_F(NewCachedFiles, ObjectCountsDecideTheExtensionHeaders) {
  struct Case {
    DataFileType type;
    int32_t max_objects;
    int32_t extensions;
  };
  // Each pair sits on both sides of a border. A table file holds 506 objects in its header and 511
  // more in the first extension header, so 1017 still needs one and 1018 needs two. An index file
  // holds 677 before it needs its first.
  const Case cases[] = {
      {DataFileType::kCachedTableDataFile, 506, 0},  {DataFileType::kCachedTableDataFile, 507, 1},
      {DataFileType::kCachedTableDataFile, 1017, 1}, {DataFileType::kCachedTableDataFile, 1018, 2},
      {DataFileType::kCachedIndexFile, 677, 0},      {DataFileType::kCachedIndexFile, 678, 1},
  };
  uint8_t number = 40;
  for (const Case& c : cases) {
    auto entry = MakeEntry(number, c.type, 4194304, c.max_objects, "ext" + std::to_string(number) + ".dbf");
    ASSERT_EQ(CreateFile(*entry), kOk);
    const std::string bytes = trelun::testing::ReadBytes(entry->path);
    // Extension headers come between the file header and the Map block. For 1018 objects that is
    // 16384 * 3 = 49152, with the used end at 65536; for 506 it is 16384 and 32768.
    const int64_t map_position = 16384 * (c.extensions + 1);
    EXPECT_EQ(At<int32_t>(bytes, 50), map_position) << c.max_objects;
    EXPECT_EQ(At<int64_t>(bytes, 78), map_position + 16384) << c.max_objects;
    // Offset 90 names the first extension header, always the second block of the file, or holds 0
    // when there is none.
    EXPECT_EQ(At<int64_t>(bytes, 90), c.extensions > 0 ? 16384 : 0);
    EXPECT_EQ(bytes.substr(static_cast<size_t>(map_position), 4), "QKDM");
    const char* extension_tag = c.type == DataFileType::kCachedIndexFile ? "CBBE" : "CBDE";
    for (int32_t k = 1; k <= c.extensions; ++k) {
      const size_t at = 16384 * static_cast<size_t>(k);
      EXPECT_EQ(bytes.substr(at, 4), extension_tag);
      // Extension headers are numbered from 1 at offset 6 and chained by file position at offset
      // 10. With two of them the first names 32768 and the last holds 0, which ends the chain.
      EXPECT_EQ(At<uint8_t>(bytes, at + 6), k);
      EXPECT_EQ(At<int64_t>(bytes, at + 10), k < c.extensions ? 16384 * (k + 1) : 0);
    }
    // The cache copy links the header to its first extension header or Map block.
    EXPECT_EQ(entry->storage->GetUsedSize(entry.get()), map_position + 16384);
    ++number;
  }
}

TEST_F(NewCachedFiles, AnIndexFileOf678ObjectsEndsItsFirstBlocksAt49152) {
  auto entry = MakeEntry(60, DataFileType::kCachedIndexFile, 4194304, 678, "index.dbf");
  // One object above the header's 677 gives a header, an extension header and a Map block, and 3 *
  // 16384 = 49152.
  ASSERT_EQ(CreateFile(*entry), kOk);
  EXPECT_EQ(entry->storage->GetUsedSize(entry.get()), 49152);
  EXPECT_EQ(entry->storage->GetBlockSize(entry.get()), 16384);
  const std::string bytes = trelun::testing::ReadBytes(entry->path);
  EXPECT_EQ(At<uint16_t>(bytes, 16384 + 8), 681);
}

TEST_F(NewCachedFiles, AFailedWriteLeavesNoFile) {
  auto entry = MakeEntry(61, DataFileType::kCachedTableDataFile, 8388608, 10, "limited/fail.dbf");
  // The child calls NewFile directly instead of going through CreateFile, so the server chain for
  // file 61 is set up here, before the fork.
  AllocateServerChain(61, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes past 1 MB fail with EFBIG in this process only.
    signal(SIGXFSZ, SIG_IGN);
    // The file needs 8388608 bytes, so the writes are bound to hit this limit. SIGXFSZ is ignored
    // first because its default action would end the process before a write could return its
    // error.
    const rlimit limit{1048576, 1048576};
    setrlimit(RLIMIT_FSIZE, &limit);
    HeldLockTable owner;
    std::span<std::byte> work(work_buffer);
    const int32_t rc = entry->storage->NewFile(&owner, entry.get(), &work, 7, nullptr, {});
    // Test expectations that fail in the child would not reach the parent, so both checks travel
    // in the exit status. _exit is used because a normal return would let the child carry on with
    // the remaining tests.
    _exit(rc == kFailed && !std::filesystem::exists(entry->path) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Asking for a regular exit first also catches a child that was ended by a signal, for which
  // WEXITSTATUS has no meaning.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(entry->path));
}

TEST_F(NewCachedFiles, PathsOutsideTheInstanceFolderAreRefused) {
  // The second name enters a folder before climbing two levels, so it resolves to the same place
  // as the first. Looking only at how a path begins would not catch it.
  for (const char* name : {"../escape.dbf", "sub/../../escape.dbf"}) {
    auto entry = MakeEntry(62, DataFileType::kCachedTableDataFile, 4194304, 10, name);
    EXPECT_EQ(CreateFile(*entry), kFailed) << name;
    EXPECT_FALSE(std::filesystem::exists(entry->path)) << name;
  }
  auto entry = MakeEntry(63, DataFileType::kCachedTableDataFile, 4194304, 10, "a.dbf");
  // The path is replaced after MakeEntry, so that the absolute path reaches the creation
  // unchanged.
  entry->path = "/tmp/trelun-outside.dbf";
  EXPECT_EQ(CreateFile(*entry), kFailed);
  auto existing = MakeEntry(64, DataFileType::kCachedTableDataFile, 4194304, 10, "twice.dbf");
  ASSERT_EQ(CreateFile(*existing), kOk);
  // A different file number with the same path: the file on disk decides, not the number.
  auto again = MakeEntry(65, DataFileType::kCachedTableDataFile, 4194304, 10, "twice.dbf");
  storage_service::testing::LogCapture log;
  EXPECT_EQ(CreateFile(*again), kFailed);
  EXPECT_EQ(log.Count(80006002), 1);
  EXPECT_TRUE(std::filesystem::exists(existing->path));  // the refusal leaves the other file alone
}

TEST(ZeroFill, GrowingBy64MegabytesTakes16PiecesOf4) {
  const auto folder = trelun::testing::MakeTempFolder("trelun-zero");
  platform::File file;
  ASSERT_EQ(file.Open((folder / "grow").string(), platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew), 0);
  std::vector<std::byte> buffer(4194304, std::byte{1});
  std::vector<std::pair<int64_t, int64_t>> pieces;
  int64_t failed_at = 0;
  int64_t failed_size = 0;
  // The fill starts at 4194304 in a file that is still empty, so the positions reported are
  // absolute file positions and not counted from the start of the growth. The final size is
  // 71303168.
  const int64_t start = 4194304;
  ASSERT_EQ(ZeroFill(file, start, start + 67108864, buffer,
                     [&](int64_t at, int64_t size) { pieces.emplace_back(at, size); }, &failed_at, &failed_size),
            0);
  ASSERT_EQ(pieces.size(), 16u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Piece i starts at start + i * 4194304, so the pieces touch without a gap or an overlap and
    // arrive in rising order.
    EXPECT_EQ(pieces[i], std::make_pair(start + static_cast<int64_t>(i) * 4194304, int64_t{4194304}));
  }
  uint64_t size = 0;
  ASSERT_EQ(file.ReadSize(&size), 0);
  EXPECT_EQ(size, static_cast<uint64_t>(start + 67108864));
  // A last piece shorter than the buffer ends exactly at the target.
  pieces.clear();
  ASSERT_EQ(ZeroFill(file, 0, 5000000, buffer, [&](int64_t at, int64_t n) { pieces.emplace_back(at, n); },
                     &failed_at, &failed_size),
            0);
  // 5000000 bytes make one full piece and a last one of 805696 at position 4194304.
  EXPECT_EQ(pieces.back(), std::make_pair(int64_t{4194304}, int64_t{5000000 - 4194304}));
  file.Close();
  std::filesystem::remove_all(folder);
}

// On a file system too small for the growth (a tmpfs of 8 MB the test
// mounts), the failed growth gives back what it took: the file keeps its
// size and the disk its room.
TEST(ZeroFill, AGrowthTheDiskCannotHoldGivesBackWhatItTook) {
  const auto folder = trelun::testing::MakeTempFolder("trelun-zero-full");
  const std::string mount_point = folder.string();
  // Mounting takes rights that an ordinary user usually lacks. In that case the folder is removed
  // and the test is skipped, not failed.
  if (std::system(("mount -t tmpfs -o size=8M tmpfs " + mount_point + " 2>/dev/null").c_str()) != 0) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  {
    // The file lives in an inner scope and is closed there, since a file system with an open file
    // cannot be unmounted.
    platform::File file;
    ASSERT_EQ(file.Open(mount_point + "/grow", platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew),
              0);
    std::vector<std::byte> buffer(4194304);
    int64_t failed_at = 0;
    int64_t failed_size = 0;
    // The first 1048576 bytes fit into the 8 MB and form the size that must survive the failed
    // growth.
    ASSERT_EQ(ZeroFill(file, 0, 1048576, buffer, nullptr, &failed_at, &failed_size), 0);
    EXPECT_EQ(ZeroFill(file, 1048576, 1048576 + 67108864, buffer, nullptr, &failed_at, &failed_size), ENOSPC);
    uint64_t size = 0;
    ASSERT_EQ(file.ReadSize(&size), 0);
    EXPECT_EQ(size, 1048576u);
    struct stat facts {};
    // The size alone would not show room still held beyond the end of the file. st_blocks counts
    // units of 512 bytes, so at most 2048 of them may remain.
    ASSERT_EQ(stat((mount_point + "/grow").c_str(), &facts), 0);
    EXPECT_LE(static_cast<uint64_t>(facts.st_blocks) * 512, 1048576u);
    file.Close();
  }
  // Unmounting comes before the removal, because a folder that is still a mount point cannot be
  // deleted.
  EXPECT_EQ(std::system(("umount " + mount_point).c_str()), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace trelun::storage_service
