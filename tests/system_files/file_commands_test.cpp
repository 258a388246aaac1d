// The server's data-file commands against a running TrelunStorage in its
// own instance: what the command leaves in the system file, in the
// server's file entries and on disk, and how a silent persistence service
// ends a command after its bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/status_block.h"
#include "formats/storage_command.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_mapping.h"
#include "formats/system_file_records.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/shared_memory.h"
#include "server/system/data_file_registry_commands.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/host/memory_file_opener.h"
#include "server/storage/index/memory_hash_layout.h"
#include "server/system/system_data_load.h"
#include "server/system/system_thread.h"
#include "server/system/tests/support/storage_objects.h"
#include "storage_service/tests/shell/storage_service_instance.h"

namespace trelun::storage_service::testing {
namespace {

namespace fs = std::filesystem;
using platform::ServiceResult;

constexpr uint32_t kTimeoutMs = 20000;
// Also the smallest size an add accepts here: 4 << 20 is 4,194,304 bytes, and the refusal table
// below expects one byte less to end with kDataFileTooSmall.
constexpr int64_t kFourMiB = 4 << 20;
// One fixed stamp serves for the load, the commands and the index files, so no result here depends
// on the time of the run.
constexpr int64_t kStamp = 0x7000;

struct FakeIndexStamps : IStampSource {
  int64_t NewStamp() override { return kStamp; }
};

// The storage event and a clock that tests may move on: each sleep of a
// fast-forwarded wait counts as a second.
class ClockedPort : public StorageCommandPort {
 public:
  // Keeps a reference, not a copy: the event may still be closed when the port is built, but it
  // must be open before a command signals through it.
  explicit ClockedPort(platform::NamedEvent& event) : event_(event) {}
  void Signal() override { event_.Set(); }
  // Real monotonic time plus what was skipped. skipped_ is not taken back when fast_forward is
  // switched off, so the clock does not run backwards between two commands.
  uint64_t NowMs() override { return platform::MonotonicMs() + skipped_; }
  // The real sleep stays even when fast-forwarded, so other threads and processes still get time
  // to run. A 5 ms sleep then moves this clock by about 1,005 ms, and a wait bounded at 60 s would
  // end after about 60 sleeps. skipped_ is a plain integer: Sleep and NowMs belong on one thread.
  void Sleep(uint32_t ms) override {
    if (fast_forward) skipped_ += 1000;
    platform::SleepMs(ms);
  }
  std::atomic<bool> fast_forward{false};

 private:
  platform::NamedEvent& event_;
  uint64_t skipped_ = 0;
};


// Two sides meet in this fixture. TrelunStorage runs as a real service process, while the test
// process plays the server: it maps the same system file, loads its entries from there, sends
// commands through DataFileCommands and runs the system thread that answers the service. Tests can
// therefore compare the shared record, the server's entry and the file on disk after one command.
class FileCommandsWithStorage : public StorageServiceInstance {
 protected:
  // No save comes in the middle of a test unless it asks for one.
  virtual std::string ConfigLines() const { return "persistenceintervals=300"; }
  // The order matters: data file 2 and the configuration must exist before the service starts, and
  // the shared objects are opened once the service reports its files loaded. The system thread
  // starts last, since it is handed pointers to the image, blocks and files filled before it.
  void SetUp() override {
    StorageServiceInstance::SetUp();
    AddDataFile(2, {"alpha"});
    WriteConfig(ConfigLines());
    ASSERT_EQ(formats::testing::RunProgram(kStorageProgram, {"/RegServer"}), 0);
    ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
    OpenStatusBlock status;
    ASSERT_TRUE(status.Open());
    // Waits at most about 10 s (2,000 polls of 5 ms). The loop also ends when the time is up, so
    // the assertion after it is what tells a loaded service from a late one.
    for (int i = 0; i < 2000 && status.view.StateByte() != 2; ++i) platform::SleepMs(5);
    ASSERT_EQ(status.view.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoaded));
    ASSERT_EQ(system_memory_.Open(kSystemFileMappingName), 0);
    image_ = SystemFileImage(static_cast<uint8_t*>(system_memory_.data()), system_memory_.size());
    ASSERT_EQ(event_.Open(kStorageEventName), 0);
    // The load opens files through opener_ directly, while the commands below get gate_. A test
    // that makes the gate refuse thus affects files opened by commands, not those of this load.
    SystemDataLoad load(nullptr, &opener_, [] { return kStamp; });
    ASSERT_EQ(load.Load(image_, {blocks_, files_, accounts_}), kOk);
    commands_ = std::make_unique<DataFileCommands>(blocks_, files_, file_table_, port_,
                                                   DataFileCommands::Settings{home_, &gate_});
    ASSERT_EQ(status_memory_.Open(formats::kStatusBlockName), 0);
    ASSERT_EQ(flashback_request_.Open(formats::kFlashbackRequestEventName), 0);
    ASSERT_EQ(flashback_answer_.Open(formats::kFlashbackAnswerEventName), 0);
    SystemThreadParts parts;
    parts.status = formats::StatusBlockView(static_cast<std::byte*>(status_memory_.data()), status_memory_.size());
    parts.events = {&flashback_request_, &flashback_answer_};
    // The thread gets the address of the fixture's image, so image_ has to outlive it; TearDown
    // stops the thread before closing the mapping.
    parts.attached = [this] { return &image_; };
    parts.blocks = &blocks_;
    parts.files = &files_;
    ASSERT_EQ(system_thread_.StartWith(std::move(parts)), kOk);
  }
  // Users go before what they use: the thread and the commands refer to files_, blocks_ and the
  // mapped image, so they end before the entries are cleared and the mapping is closed. A test may
  // already have stopped the thread itself, in which case this is a second Stop.
  void TearDown() override {
    system_thread_.Stop(60000);
    commands_.reset();
    files_.Clear();
    system_memory_.Close();
    StorageServiceInstance::TearDown();
  }
  // Type 2 is the plain data file of these tests; 3 opens as a B-tree file and 4 as a hash file.
  // The command's result code is returned unchecked, so that tests can expect refusals too.
  int32_t Add(const std::string& path, const std::string& name, int64_t size = kFourMiB, uint8_t type = 2) {
    return commands_->AddQuoltFile(kStamp, path, name, type, size, 0);
  }
  // Turns the entry's record_id into an address within the system file's blocks. The entry must
  // exist, as it is dereferenced unchecked. The address points at the record itself, so a test may
  // keep it after a drop has removed the entry and watch the record change.
  uint8_t* RecordOf(uint8_t number) {
    int32_t offset = 0;
    uint8_t* block = nullptr;
    if (blocks_.ConvertDataID2Offset(files_.entry(number)->record_id, &offset, &block) != kOk) return nullptr;
    return block + offset;
  }
  uint8_t* header() { return image_.header(); }
  // A missing file gives -1, which keeps it apart from an existing file of 0 bytes.
  static int64_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
  }

  platform::SharedMemory system_memory_;
  SystemFileImage image_;
  platform::NamedEvent event_;
  // Members are built in the order they are declared, and several take references to earlier ones:
  // port_ to event_, opener_ to stamps_, gate_ to opener_, blocks_ to lock_. Keep that order when
  // adding or moving one.
  ClockedPort port_{event_};
  // Data files open as the server opens them, and the server's system
  // thread answers the persistence service's requests for their heads.
  struct TestStamps final : IStampSource {
    int64_t NewStamp() override { return kStamp; }
  } stamps_;
  MemoryFileOpener opener_{MemoryFileServices{&stamps_, nullptr, nullptr}};
  // The server's opener, which a test can make refuse the next files.
  struct OpenGate final : DataFileSeam {
    DataFileSeam& opener;
    bool refuse = false;
    explicit OpenGate(DataFileSeam& inner) : opener(inner) {}
    int32_t Open(uint8_t number, uint8_t type, const std::string& path, const std::string& mapping,
                 std::unique_ptr<OpenedDataFile>* file) override {
      // A refusal leaves *file untouched and returns the code of a failed open, so the command has
      // to undo an add whose file could not be opened.
      return refuse ? kMemoryFileOpenFailed : opener.Open(number, type, path, mapping, file);
    }
  } gate_{opener_};
  platform::SharedMemory status_memory_;
  platform::NamedEvent flashback_request_;
  platform::NamedEvent flashback_answer_;
  SystemThread system_thread_;
  LockPair lock_;
  SystemBlocks blocks_{lock_};
  DataFileRegistry files_;
  LockPair file_table_;
  LoadedAccountStore accounts_;
  // Made in SetUp after the load and released first in TearDown, hence a pointer and not a plain
  // member.
  std::unique_ptr<DataFileCommands> commands_;
};

TEST_F(FileCommandsWithStorage, AddMakesALiveRecordAnOpenEntryAndTheFile) {
  ASSERT_EQ(Add(DatabaseFolder() + "data3.dbf", "TrelunData3"), kOk);
  // SetUp registered file 2, so the next add gets number 3; the tests below count on this.
  const QuoltFileEntry* entry = files_.entry(3);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->file, nullptr);
  EXPECT_EQ(entry->mapping_name, "Global\\TrelunData3");
  uint8_t* record = RecordOf(3);
  ASSERT_NE(record, nullptr);
  // Zero in the record's command field and in the header's command flag means that no request is
  // left pending for the persistence service once the add returns.
  EXPECT_EQ(LoadFileCommand(record), 0);
  EXPECT_EQ(LAYOUT_LOAD(record, QuoltFileRecord, deleted), 0);
  EXPECT_EQ(FileSize(DatabaseFolder() + "data3.dbf"), kFourMiB);
  EXPECT_EQ(LoadHeaderFlag(header(), HeaderFlag::kStorageCommand), 0);
}

// A hash index file (a KVFILE) likewise, as a CMemoryHashFile.
TEST_F(FileCommandsWithStorage, AddOfAKvFileOpensItAsAMemoryHashFile) {
  ASSERT_EQ(Add(DatabaseFolder() + "kv3.dbf", "TrelunKv3", kFourMiB, 4), kOk);
  const QuoltFileEntry* entry = files_.entry(3);
  ASSERT_NE(entry, nullptr);
  CMemoryHashFile* hash = MemoryHashFileOf(entry->file.get());
  ASSERT_NE(hash, nullptr);
  const uint8_t* h = hash->GetFileHeader();
  EXPECT_EQ(std::memcmp(h, kMemoryHashFileTag, 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, directory_capacity), kDefaultHashDirectoryCapacity);
  // 262,144 bytes is 256 KiB (0x40000): the blocks of the file begin after that much header and
  // directory.
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, data_start), 262144);
  IndexFileContext context;
  context.stamp = kStamp;
  uint32_t block = 0;
  EXPECT_EQ(hash->CreateHashIndex(context, 40, 24, &block), kOk);
  // Block numbers start at 1, which leaves 0 free to mean no block, as the growing check in the
  // restart test reads it.
  EXPECT_EQ(block, 1u);
  EXPECT_EQ(FileSize(DatabaseFolder() + "kv3.dbf"), kFourMiB);
}

// A hash index of 100,000 keys stopped in the middle of a growth is saved
// by the persistence service at its stop and loaded again at its start:
// every key is found, the stored structure is sound and the growth goes
// on to its end.
// Saves every second.
class SavedFilesWithStorage : public FileCommandsWithStorage {
 protected:
  // With the 300 seconds of the base fixture, the wait for a finished save in the next test would
  // run out first.
  std::string ConfigLines() const override { return "persistenceintervals=1"; }
};

TEST_F(SavedFilesWithStorage, AHashIndexStoppedInAGrowthIsWholeAfterARestart) {
  constexpr int64_t kSize = 64 << 20;
  constexpr uint32_t kIndex = 41;
  ASSERT_EQ(Add(DatabaseFolder() + "kv3.dbf", "TrelunKv3", kSize, 4), kOk);
  CMemoryHashFile* hash = MemoryHashFileOf(files_.entry(3)->file.get());
  ASSERT_NE(hash, nullptr);
  const std::string mapping = files_.entry(3)->mapping_name;
  // Distinct keys spread as random ones (a bijective mix), so chains pass
  // four nodes and growths start.
  auto key_of = [](int64_t n) {
    // Each step can be undone: x ^ (x >> k) is invertible, and so is multiplying by an odd number
    // modulo 2^64. Two different n therefore cannot give the same key, and the test needs no check
    // for duplicates; n = 0 gives key 0.
    uint64_t x = static_cast<uint64_t>(n);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<int64_t>(x ^ (x >> 31));
  };
  // Builds the same search state for inserting and for finding. The row id is n + 1, so key number
  // 0 belongs to row 1 and no row has id 0.
  auto request = [&](int64_t n) {
    IndexSearchState r;
    r.index_id = kIndex;
    r.key_kind = kHashBigintKind;
    r.data_id = static_cast<DataID>(n + 1);
    r.part_count = 1;
    r.parts[0].low = BigintCell(key_of(n));
    return r;
  };
  IndexFileContext context;
  context.stamp = kStamp;
  // A growth is under way while the head of the index's current table names a new table. A failed
  // lookup or a root block of 0 counts as not growing.
  auto growing = [](CMemoryHashFile& file) {
    uint32_t block = 0;
    if (file.GetRootBlock(&block, kIndex) != kOk || block == 0) return false;
    return LAYOUT_LOAD(file.GetFileAddr() + file.BlockOffset(block), HashTableHead, new_table) != 0;
  };
  int64_t keys = 0;
  // Goes on past 100,000 keys until a growth happens to be under way, as the stop must fall inside
  // one. Afterwards keys is the count inserted: numbers 0 to keys - 1 are in the index.
  for (; keys < 100000 || !growing(*hash); ++keys) {
    IndexSearchState r = request(keys);
    ASSERT_EQ(hash->InsertIndex(context, r), kOk) << keys;
  }
  // The persistence service's next save takes every changed block: the
  // head's changed flag and each block's are cleared when it has.
  auto saved = [&] {
    // The flags are read as shared bytes because another process clears them.
    const uint8_t* header = hash->GetFileHeader();
    if (SharedByte(const_cast<uint8_t*>(header), offsetof(MemoryFileHeader, changed)).load() != 0) return false;
    const int32_t count = LAYOUT_LOAD(header, MemoryFileHeader, next_block_number);
    // next_block_number is one past the last block: with 5, blocks 1 to 4 are looked at. A block
    // whose address cannot be had is passed over.
    for (uint32_t block = 1; block < static_cast<uint32_t>(count); ++block) {
      uint8_t* at = nullptr;
      if (hash->GetBlockAddress(block, &at) == kOk && SharedByte(at, offsetof(HashBlockCommon, dirty)).load() != 0) {
        return false;
      }
    }
    return true;
  };
  // Up to 60 s, in polls of 10 ms. Nothing is inserted from here to the stop, so blocks once saved
  // are not changed again by this test.
  for (int i = 0; i < 6000 && !saved(); ++i) platform::SleepMs(10);
  ASSERT_TRUE(saved());
  // The server stops first, in order; then the persistence service.
  system_thread_.Stop(60000);
  ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  OpenStatusBlock status;
  ASSERT_TRUE(status.Open());
  for (int i = 0; i < 4000 && status.view.StateByte() != static_cast<uint8_t>(formats::StorageState::kLoaded); ++i) {
    platform::SleepMs(5);
  }
  ASSERT_EQ(status.view.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoaded));
  FakeIndexStamps stamps;
  // A separate object opens the mapping by the name copied before the stop. The old hash pointer
  // belongs to the entry opened before the restart and is not used again.
  CMemoryHashFile loaded(MemoryHashFileServices{&stamps, nullptr, nullptr, nullptr, {}});
  MemoryFileRecord record;
  record.mapping_name = mapping;
  record.path = DatabaseFolder() + "kv3.dbf";
  record.file_type = 4;
  ASSERT_EQ(loaded.Open(record), kOk);
  // The premise of the test: had the growth finished or been lost, the checks below would say
  // nothing about a half-grown index.
  ASSERT_TRUE(growing(loaded));
  IndexInfo index{};
  index.m_nIndexID = kIndex;
  index.m_nIndexType = kHashBigintKind;
  uint32_t blocks = 0;
  uint32_t bad = 0;
  EXPECT_EQ(loaded.CheckIndexTree(context, &index, &blocks, &bad), kOk) << bad;
  std::vector<DataID> rows;
  for (int64_t n = 0; n < keys; ++n) {
    // rows is not cleared between calls, so the comparison also requires that FindKey replaces
    // what the vector held and finds exactly one row.
    ASSERT_EQ(loaded.FindKey(context, request(n), &rows), kOk);
    ASSERT_EQ(rows, std::vector<DataID>{static_cast<DataID>(n + 1)}) << n;
  }
  // Each insert moves at least one bucket of the current table.
  uint32_t table = 0;
  ASSERT_EQ(loaded.GetRootBlock(&table, kIndex), kOk);
  // The bucket count is read before the inserts go on and bounds them: with 1,024 buckets and
  // 100,000 keys, reaching n = 101,025 fails the test instead of looping on. Numbering continues
  // at keys, so the new keys differ from those stored.
  const int32_t buckets = LAYOUT_LOAD(loaded.GetFileAddr() + loaded.BlockOffset(table), HashTableHead, bucket_count);
  for (int64_t n = keys; growing(loaded); ++n) {
    ASSERT_LE(n, keys + buckets) << "the growth does not end";
    IndexSearchState r = request(n);
    ASSERT_EQ(loaded.InsertIndex(context, r), kOk) << n;
  }
  // Checked once more, now that the growth has ended and the index has left its half-grown state.
  EXPECT_EQ(loaded.CheckIndexTree(context, &index, &blocks, &bad), kOk) << bad;
  (void)loaded.Close();
}

// A B-tree index file is made by the persistence service and opened by the
// server as a CMemoryBTreeFile, which initialises its directory geometry.
TEST_F(FileCommandsWithStorage, AddOfATreeFileOpensItAsAMemoryBTreeFile) {
  ASSERT_EQ(Add(DatabaseFolder() + "tree3.dbf", "TrelunTree3", kFourMiB, 3), kOk);
  const QuoltFileEntry* entry = files_.entry(3);
  ASSERT_NE(entry, nullptr);
  // The cast gives null if the file was opened as another class, so this is the check that type 3
  // reaches the B-tree class.
  auto* tree = dynamic_cast<OpenedMemoryBTreeFile*>(entry->file.get());
  ASSERT_NE(tree, nullptr);
  const uint8_t* h = tree->Header();
  EXPECT_EQ(std::memcmp(h, kMemoryBTreeFileTag, 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, directory_capacity), kDefaultIndexDirectoryCapacity);
  EXPECT_EQ(LAYOUT_LOAD(h, MemoryFileHeader, data_start), 262144);
  uint32_t block = 0;
  uint64_t map_entry = 0;
  IndexFileContext context;
  context.stamp = kStamp;
  EXPECT_EQ(tree->file().AllocBlock(context, nullptr, 1, &block, &map_entry, 8192, kBTreeNodeKind), kOk);
  EXPECT_EQ(block, 1u);
  // Taking a block uses space the file already has; its size on disk stays as created.
  EXPECT_EQ(FileSize(DatabaseFolder() + "tree3.dbf"), kFourMiB);
}

TEST_F(FileCommandsWithStorage, RefusedAddsChangeNothing) {
  // The live file that the same path and same mapping cases collide with. The latter spells the
  // prefix in lower case, so the names must be compared without regard to its case.
  ASSERT_EQ(Add(DatabaseFolder() + "data3.dbf", "TrelunData3"), kOk);
  // The folder outside the instance really exists, so that refusal cannot come from a missing
  // folder.
  fs::create_directories(home_ + "../outside");
  struct Case {
    const char* what;
    std::string path;
    std::string name;
    int64_t size;
    uint8_t type;
    int32_t expected;
  } cases[] = {
      {"same path", DatabaseFolder() + "data3.dbf", "Other", kFourMiB, 2, kNewFileExists},
      {"undo cache name", DatabaseFolder() + "trelunundo.cache", "Other", kFourMiB, 2, kNewFileExists},
      {"undo file name", "TRELUNUNDO.DBF", "Other", kFourMiB, 2, kNewFileExists},
      {"same mapping", DatabaseFolder() + "other.dbf", "global\\TrelunData3", kFourMiB, 2, kDataFileNameExists},
      {"below 4 MB", DatabaseFolder() + "small.dbf", "Small", kFourMiB - 1, 2, kDataFileTooSmall},
      {"outside the instance", home_ + "../outside/x.dbf", "Out", kFourMiB, 2, kInvalidFilePath},
      {"dot-dot out of it", "../../x.dbf", "Out", kFourMiB, 2, kInvalidFilePath},
      {"backslash", "sub\\x.dbf", "Back", kFourMiB, 2, kInvalidFilePath},
      {"drive letter", "C:/x.dbf", "Drive", kFourMiB, 2, kInvalidFilePath},
      {"a type without a file class", DatabaseFolder() + "i.dbf", "Index", kFourMiB, 5, kMemoryFileTypeNotSupported},
      // A cached file needs the server's buffer cache for its header chain:
      // refused before TrelunStorage is asked.
      {"cached type without a cache", DatabaseFolder() + "c.dbf", "Cached", kFourMiB, 10, kCreateDataFileFailed},
      {"name starts with a digit", DatabaseFolder() + "n.dbf", "9name", kFourMiB, 2, kMemoryFileNameInvalid},
      {"name of 64 bytes", DatabaseFolder() + "n.dbf", std::string(64, 'n'), kFourMiB, 2, kMemoryFileNameInvalid},
  };
  uint8_t* block = FileRecordBlock(header());
  // Counted after the successful add, so a refused add that left even a deleted record behind
  // would show as a higher count.
  const int32_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Add(c.path, c.name, c.size, c.type), c.expected);
    EXPECT_EQ(LAYOUT_LOAD(block, SystemBlockHead, record_count), count);
  }
  EXPECT_FALSE(fs::exists(home_ + "../outside/x.dbf"));
  fs::remove_all(home_ + "../outside");
}

TEST_F(FileCommandsWithStorage, ARelativePathLandsUnderTheDatabasePath) {
  ASSERT_EQ(Add("sub/rel.dbf", "Rel"), kOk);
  QuoltFileEntry* entry = nullptr;
  // The lookup is given the relative path as well, and must resolve it as the add did to reach the
  // entry that holds the full path.
  ASSERT_EQ(commands_->FindQuoltFileByPath("sub/rel.dbf", &entry), kOk);
  EXPECT_EQ(entry->path, DatabaseFolder() + "sub/rel.dbf");
  EXPECT_EQ(FileSize(DatabaseFolder() + "sub/rel.dbf"), kFourMiB);
}

TEST_F(FileCommandsWithStorage, WithoutANextNumberTheFirstDeletedRecordIsReused) {
  ASSERT_EQ(Add(DatabaseFolder() + "a.dbf", "A"), kOk);
  ASSERT_EQ(Add(DatabaseFolder() + "b.dbf", "B"), kOk);
  // Kept from before the drop: the drop only marks the record deleted and leaves it in place, so
  // this address can later show whether the same record was taken again.
  uint8_t* first = RecordOf(3);
  ASSERT_EQ(commands_->DropQuoltFile(kStamp, DatabaseFolder() + "a.dbf"), kOk);
  EXPECT_FALSE(fs::exists(DatabaseFolder() + "a.dbf"));
  EXPECT_EQ(LAYOUT_LOAD(first, QuoltFileRecord, deleted), 1);
  EXPECT_EQ(files_.entry(3), nullptr);
  // This header byte holds the next file number, and 0 means there is none. Files 3 and 4 were
  // added and 3 dropped, so the add below must fall back to record 3 and not append a record for
  // file 5.
  header()[offsetof(SystemFileHeader, reserved_two)] = 0;
  ASSERT_EQ(Add(DatabaseFolder() + "c.dbf", "C"), kOk);
  ASSERT_NE(files_.entry(3), nullptr);
  EXPECT_EQ(RecordOf(3), first);
  EXPECT_EQ(LAYOUT_LOAD(first, QuoltFileRecord, deleted), 0);
  EXPECT_EQ(FileSize(DatabaseFolder() + "c.dbf"), kFourMiB);
}

TEST_F(FileCommandsWithStorage, ResizeAndModify) {
  ASSERT_EQ(Add(DatabaseFolder() + "data3.dbf", "TrelunData3"), kOk);
  const std::string path = DatabaseFolder() + "data3.dbf";
  {
    trelun::testing::LogCapture log;
    // Asking for the size the file already has is no error: the call succeeds and logs message
    // 100014004 once.
    EXPECT_EQ(commands_->AlterQuoltFileSizeLocked(kStamp, 3, &path, kFourMiB), kOk);
    EXPECT_EQ(log.Count(100014004), 1);
  }
  // 0x40000 is 256 KiB, so this asks for 3,932,160 bytes where the file has 4,194,304. The empty
  // path in these calls leaves the file to be found by its number.
  EXPECT_EQ(commands_->ModifyQuoltFile(kStamp, 3, "", kFourMiB - 0x40000), kDataFileCannotShrink);
  EXPECT_EQ(commands_->ModifyQuoltFile(kStamp, 3, "", kFourMiB), kOk);
  // The server's system thread answers the persistence service's request
  // for the file's head, so the file is saved, grown and opened again.
  EXPECT_EQ(commands_->ModifyQuoltFile(kStamp, 3, "", 2 * kFourMiB), kOk);
  // The new size of 8,388,608 bytes must appear in three places: the shared record, the server's
  // entry and the file on disk.
  EXPECT_EQ(LAYOUT_LOAD(RecordOf(3), QuoltFileRecord, file_size), 2 * kFourMiB);
  EXPECT_EQ(LoadFileCommand(RecordOf(3)), 0);
  EXPECT_EQ(files_.entry(3)->file_size, 2 * kFourMiB);
  EXPECT_NE(files_.entry(3)->file, nullptr);
  EXPECT_EQ(FileSize(path), 2 * kFourMiB);
}

TEST_F(FileCommandsWithStorage, AFileTheServerCannotOpenKeepsNoRecordAndNoFile) {
  uint8_t* block = FileRecordBlock(header());
  const int32_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  // The next number has to be restored along with the record count. Otherwise the second add below
  // would get 4, and entry 3 would stay empty.
  const uint8_t next = header()[offsetof(SystemFileHeader, reserved_two)];
  const std::string path = DatabaseFolder() + "shut.dbf";
  gate_.refuse = true;
  EXPECT_EQ(Add(path, "Shut"), kMemoryFileOpenFailed);
  gate_.refuse = false;
  EXPECT_EQ(LAYOUT_LOAD(block, SystemBlockHead, record_count), count);
  EXPECT_EQ(header()[offsetof(SystemFileHeader, reserved_two)], next);
  EXPECT_EQ(files_.entry(3), nullptr);
  EXPECT_FALSE(fs::exists(path));
  // The persistence service let the file go too: the same file is added again.
  ASSERT_EQ(Add(path, "Shut"), kOk);
  EXPECT_NE(files_.entry(3), nullptr);
  EXPECT_EQ(FileSize(path), kFourMiB);
}

TEST_F(FileCommandsWithStorage, AStoppedServiceEndsAnAddAfterItsBoundAndTheRecordIsTakenBack) {
  platform::ServiceStatus status;
  ASSERT_EQ(platform::QueryService("TrelunStorage", &status), ServiceResult::kOk);
  uint8_t* block = FileRecordBlock(header());
  const int32_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  const uint8_t next = header()[offsetof(SystemFileHeader, reserved_two)];
  // A stopped process still exists but answers nothing, which is how a hung service looks to the
  // command. The fast clock then brings the command's bound within a short real time.
  kill(status.process.pid, SIGSTOP);
  port_.fast_forward = true;
  EXPECT_EQ(Add(DatabaseFolder() + "late.dbf", "Late"), kAddFileServiceNotResponding);
  port_.fast_forward = false;
  EXPECT_EQ(LAYOUT_LOAD(block, SystemBlockHead, record_count), count);
  EXPECT_EQ(header()[offsetof(SystemFileHeader, reserved_two)], next);
  // The service has to run again before TearDown. The checks since the stop are EXPECTs and not
  // ASSERTs, so a failed one does not leave the test with the process still frozen.
  kill(status.process.pid, SIGCONT);
  EXPECT_EQ(files_.entry(3), nullptr);
}

}  // namespace
}  // namespace trelun::storage_service::testing
