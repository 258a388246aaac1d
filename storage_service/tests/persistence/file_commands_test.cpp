/*
 * Posts commands in the file records of the running system image, lets FileCMD serve them in this
 * process and reads the answer back from the same record. The tests use 1 to add, 2 to move, 3 to
 * resize and 4 to drop a file. An answer of 0 means done, and the refusals checked here answer
 * with codes from 248 to 255. Besides the answer, the tests look at the files on disk, the named
 * regions and the environment's file registry, because a refused command must leave these as they
 * were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "platform/shared_memory.h"
#include "storage_service/tests/persistence/persistence_fixture.h"

namespace trelun::storage_service::testing {
namespace {
namespace fs = std::filesystem;

class FileCommands : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    WriteSystemFile({DataFile(2, {"alpha"})});
  }
  // Appends a record carrying a command, as the server does.
  uint8_t* Post(FileRecordSpec spec) {
    // The record is added with command 0 and gets its command afterwards, so the command appears
    // on a record that is already complete. Start must have run, as the record goes into the
    // environment's system image. The returned pointer leads into that image, which lets a test
    // edit the record and post on it again.
    uint8_t* block = FileRecordBlock(system_image());
    const uint8_t command = spec.command;
    spec.command = 0;
    AddedRecord added;
    EXPECT_EQ(AddSystemRecord(env_->header(), block, FileRecordBytes(spec), {}, kFileStamp, &added), 0);
    uint8_t* record = block + added.offset;
    PostFileCommand(record, command);
    return record;
  }
  // Posts a command on an existing record.
  static void Repost(uint8_t* record, uint8_t command) { PostFileCommand(record, command); }
  // FileCMD returns 0 even when it refuses a command; the refusal shows in the record's command
  // field alone.
  uint8_t Run(uint8_t* record) {
    EXPECT_EQ(env_->FileCMD(&context_), 0);
    return LoadFileCommand(record);
  }
  // An empty path or name is replaced by the one derived from the number, so a case can make a
  // single value collide and keep the others free.
  FileRecordSpec NewData(uint8_t number, std::string path = "", std::string name = "") {
    FileRecordSpec spec;
    spec.number = number;
    spec.path = path.empty() ? DataPath(number) : path;
    spec.mapping_name = name.empty() ? MappingName(number) : name;
    spec.size = kTestDataFileSize;
    spec.command = 1;
    return spec;
  }
  static bool RegionExists(const std::string& name) {
    platform::SharedMemory region;
    return region.Open(name) == 0;
  }
};

TEST_F(FileCommands, AddCreatesTheFileItsHeadAndItsRegion) {
  ASSERT_TRUE(Start());
  uint8_t* record = Post(NewData(3));
  ASSERT_EQ(Run(record), 0);
  const std::vector<uint8_t> disk = ReadBytes(DataPath(3));
  ASSERT_EQ(static_cast<int64_t>(disk.size()), kTestDataFileSize);
  EXPECT_EQ(std::memcmp(disk.data(), kMemoryDataFileTag, 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), MemoryFileHeader, file_number), 3);
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), MemoryFileHeader, database_id), kDatabaseId);
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), MemoryFileHeader, file_size), kTestDataFileSize);
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), MemoryFileHeader, directory_capacity), kTestDirectoryCapacity);
  platform::SharedMemory region;
  // The region is opened by its name, as another process would do it, and must already hold the
  // image.
  ASSERT_EQ(region.Open(MappingName(3)), 0);
  EXPECT_EQ(std::memcmp(region.data(), kMemoryDataFileTag, 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(record, QuoltFileRecord, loaded_bytes), kTestDataFileSize);
}

// The refusals and failures, one record after the other on one instance.
TEST_F(FileCommands, RefusalsAndFailuresAnswerInTheRecord) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(Run(Post(NewData(3))), 0);
  // The path begins with the instance folder and still leads out of it through "..", so comparing
  // the beginning of the text would not be enough to refuse it.
  FileRecordSpec outside = NewData(9, home_ + "../elsewhere.dbf");
  FileRecordSpec cached = NewData(10);
  cached.type = 10;
  struct Case {
    const char* what;
    FileRecordSpec spec;
    uint8_t result;
  };
  // Each of the first three cases borrows one value from file 2. The second, for example, takes
  // number 4 and its mapping name but the path of file 2, so 254 can come from the path alone.
  const Case cases[] = {
      {"number in use", NewData(2, DataPath(20), MappingName(20)), 255},
      {"path in use", NewData(4, DataPath(2), MappingName(4)), 254},
      {"mapping name in use", NewData(5, DataPath(5), MappingName(2)), 253},
      {"path outside the instance", outside, 252},
      {"cached file without the cache's threads", cached, 252},
  };
  for (const Case& c : cases) {
    // Records refused in earlier cases stay in the block with their answer in the command field.
    // FileCMD has to pass over them to reach the new one.
    EXPECT_EQ(Run(Post(c.spec)), c.result) << c.what;
  }
  EXPECT_FALSE(fs::exists(DataPath(4)));
  EXPECT_FALSE(fs::exists(DataPath(5)));
  EXPECT_FALSE(fs::exists(home_ + "../elsewhere.dbf"));
  // The loaded file 2 is untouched by the refused adds.
  EXPECT_EQ(env_->files().Find(2)->path, DataPath(2));
}

TEST_F(FileCommands, ASystemFileAddStopsTheBlockAndLaterRecordsWait) {
  ASSERT_TRUE(Start());
  FileRecordSpec system = NewData(6);
  system.type = 1;
  uint8_t* refused = Post(system);
  // Both records are posted before the first run. That run answers 248 in the first and ends
  // there, so the second still holds its add command, 1.
  uint8_t* later = Post(NewData(7));
  EXPECT_EQ(Run(refused), 248);
  EXPECT_EQ(LoadFileCommand(later), 1);
  // The next run finds the refused record answered and serves the next.
  EXPECT_EQ(Run(later), 0);
  EXPECT_TRUE(fs::exists(DataPath(7)));
}

TEST_F(FileCommands, MovesAndDrops) {
  ASSERT_TRUE(Start());
  uint8_t* third = Post(NewData(3));
  ASSERT_EQ(Run(third), 0);
  // The ASSERT in this lambda leaves the lambda and not the test.
  auto set_path = [](uint8_t* record, const std::string& path) { ASSERT_EQ(WriteFileRecordPath(record, path), 0); };

  // A move takes its target from the record's path. The source is the path in the environment's
  // registry, which still names the old file.
  set_path(third, DataPath(2));
  Repost(third, 2);
  EXPECT_EQ(Run(third), 254) << "onto another file's path";
  uint8_t* unknown = Post(NewData(9));
  // Post left an add command on the record. It is cleared before any run, so number 9 is never
  // loaded and the move finds no such file.
  PostFileCommand(unknown, 0);
  Repost(unknown, 2);
  EXPECT_EQ(Run(unknown), 251) << "unknown number";
  set_path(third, home_ + "../moved.dbf");
  Repost(third, 2);
  EXPECT_EQ(Run(third), 250) << "outside the instance";
  // The refused moves changed the path in the record but not the one in the registry.
  EXPECT_EQ(env_->files().Find(3)->path, DataPath(3));

  // The fixture creates db/ without "sub", so the folder is missing when the move is posted.
  const std::string moved = db_ + "sub/moved3.dbf";
  set_path(third, moved);
  Repost(third, 2);
  EXPECT_EQ(Run(third), 0);
  // The old file is read after the move, so the move is expected to copy the bytes and leave the
  // old file in place.
  EXPECT_EQ(ReadBytes(moved), ReadBytes(DataPath(3)));
  EXPECT_EQ(env_->files().Find(3)->path, moved);

  // A drop takes away the file at its present path, the region and the registry entry. The record
  // itself stays, so a second drop can be posted on it and finds the number unknown.
  Repost(third, 4);
  EXPECT_EQ(Run(third), 0);
  EXPECT_FALSE(fs::exists(moved));
  EXPECT_FALSE(RegionExists(MappingName(3)));
  EXPECT_EQ(env_->files().Find(3), nullptr);
  Repost(third, 4);
  EXPECT_EQ(Run(third), 251) << "dropped already";
}

TEST_F(FileCommands, ResizingTheSystemFileAppendsZerosToExactlyTheRecordsSize) {
  ASSERT_TRUE(Start());
  uint8_t* record = FileRecord(system_image(), 1);
  const std::string path = db_ + "System.dbf";
  const int64_t before = static_cast<int64_t>(fs::file_size(path));
  // Both sizes count from the first size: one block more, then three blocks and 5 bytes more. The
  // second is no multiple of the block size, so a resize that rounded to blocks would fail here.
  for (const int64_t size : {before + kSystemBlockSize, before + 3 * int64_t{kSystemBlockSize} + 5}) {
    LAYOUT_STORE(record, QuoltFileRecord, file_size, size);
    Repost(record, 3);
    EXPECT_EQ(Run(record), 0);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), size);
    EXPECT_EQ(LAYOUT_LOAD(system_image(), SystemFileHeader, file_size), size);
  }
  const std::vector<uint8_t> disk = ReadBytes(path);
  EXPECT_TRUE(std::all_of(disk.begin() + before, disk.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(FileCommands, ResizingADataFileGrowsItsFileAndItsRegionInPlace) {
  ASSERT_TRUE(Start());
  platform::SharedMemory server_view;
  // Opened before the growth and kept open, so the test can tell a region grown in place from one
  // replaced under the same name.
  ASSERT_EQ(server_view.Open(MappingName(2)), 0);
  uint8_t* record = FileRecord(system_image(), 2);
  const int64_t size = kTestDataFileSize + 4 * kTestBlockSize;
  LAYOUT_STORE(record, QuoltFileRecord, file_size, size);
  Repost(record, 3);
  EXPECT_EQ(Run(record), 0);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(DataPath(2))), size);
  EXPECT_EQ(static_cast<int64_t>(env_->files().Find(2)->region.size()), size);
  EXPECT_EQ(LAYOUT_LOAD(data_image(2), MemoryFileHeader, file_size), size);
  // A view taken before the growth still sees the same image.
  EXPECT_EQ(LAYOUT_LOAD(static_cast<uint8_t*>(server_view.data()), MemoryFileHeader, file_size), size);
  uint8_t* missing = Post(NewData(9));
  // Replaces the add command before any run, so the resize meets a number that was never loaded.
  PostFileCommand(missing, 3);
  EXPECT_EQ(Run(missing), 251);
}

// A growth cut short while the file's new part is written (a full disk
// here; a kill leaves the same) must not leave the image's header naming a
// size its region does not have: a start that keeps the region would find
// the header unsound and refuse the file.
TEST_F(FileCommands, AGrowthCutShortLeavesTheHeaderAtASizeItsRegionHolds) {
  PersistenceOptions options;
  const std::string path = DataPath(2);
  // Writes to the file below its old size still succeed, so a header written too early would get
  // through and show up in the checks.
  options.write_fails = [&](const std::string& written, uint64_t offset, size_t) {
    return written == path && offset >= static_cast<uint64_t>(kTestDataFileSize);
  };
  ASSERT_TRUE(Start(std::move(options)));
  uint8_t* record = FileRecord(system_image(), 2);
  LAYOUT_STORE(record, QuoltFileRecord, file_size, kTestDataFileSize + 4 * kTestBlockSize);
  Repost(record, 3);
  EXPECT_NE(Run(record), 0);
  platform::SharedMemory region;
  ASSERT_EQ(region.Open(MappingName(2)), 0);
  const int64_t named = LAYOUT_LOAD(static_cast<uint8_t*>(region.data()), MemoryFileHeader, file_size);
  EXPECT_EQ(named, kTestDataFileSize);
  // The region may already have grown when the write fails. It may be larger than the size in the
  // header, but not smaller.
  EXPECT_LE(named, static_cast<int64_t>(region.size()));
}

TEST_F(FileCommands, AFailedAddLeavesNothingAndTheSameAddThenSucceeds) {
  bool fail = true;
  PersistenceOptions options;
  const std::string path = DataPath(3);
  // fail is captured by reference, so clearing it later lets the writes of the running environment
  // succeed.
  options.write_fails = [&](const std::string& written, uint64_t, size_t) {
    return fail && written == path;
  };
  ASSERT_TRUE(Start(std::move(options)));
  uint8_t* record = Post(NewData(3));
  EXPECT_EQ(Run(record), 252);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(RegionExists(MappingName(3)));
  fail = false;
  // The same record is posted again. Had the failed add left its number, path or mapping name
  // registered, this one would be refused with 255, 254 or 253.
  Repost(record, 1);
  EXPECT_EQ(Run(record), 0);
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace trelun::storage_service::testing
