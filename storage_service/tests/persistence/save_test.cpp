#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "formats/block_change_guard.h"
#include "formats/flashback_exchange.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_snapshot.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/tests/support/wait_until.h"
#include "storage_service/memory/save_hold.h"
#include "storage_service/redo/redo_save_gate.h"
#include "storage_service/tests/persistence/persistence_fixture.h"
#include "storage_service/tests/redo_files/redo_ring_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service::testing {
namespace {

constexpr int64_t kSaveStamp = 0x2000;
constexpr int64_t kLaterStamp = 0x3000;

// A server in this process: it answers head-copy requests as the server's
// system thread does, until it is stopped.
class StandInServer {
 public:
  StandInServer(PersistenceEnvironment* env) : env_(env) {
    EXPECT_EQ(request_.CreateOrOpen(formats::kFlashbackRequestEventName, platform::ResetMode::kAuto), 0);
    EXPECT_EQ(answer_.CreateOrOpen(formats::kFlashbackAnswerEventName, platform::ResetMode::kAuto), 0);
    formats::MarkServerAttached(env_->status_block());
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        (void)formats::ServeFlashbackRound(env_->status_block(), {&request_, &answer_},
                                           [this](uint8_t file, int64_t, std::span<std::byte> area) { return Copy(file, area); });
      }
    });
  }
  ~StandInServer() {
    stop_.store(true);
    thread_.join();
  }

 private:
  int32_t Copy(uint8_t file, std::span<std::byte> area) {
    if (file == 1) {
      return TakeHeaderSnapshot(env_->header(), std::span<uint8_t>(reinterpret_cast<uint8_t*>(area.data()), area.size()));
    }
    const StorageFileEntry* entry = env_->files().Find(file);
    if (entry == nullptr) return -2;
    return CopyHeadForSave(reinterpret_cast<uint8_t*>(entry->image), area);
  }

  PersistenceEnvironment* env_;
  platform::NamedEvent request_;
  platform::NamedEvent answer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Save : public PersistenceTest {
 protected:
  void SetUp() override {
    PersistenceTest::SetUp();
    WriteSystemFile({DataFile(2, {"row-one", "row-two"})});
  }
  uint8_t* live_block() { return data_image(2) + TestBlockOffset(); }
  std::vector<uint8_t> disk_block() {
    const std::vector<uint8_t> disk = ReadBytes(DataPath(2));
    const auto at = disk.begin() + TestBlockOffset();
    return std::vector<uint8_t>(at, at + kTestBlockSize);
  }
  int64_t disk_saved_stamp() {
    const std::vector<uint8_t> disk = ReadBytes(db_ + "System.dbf");
    return LAYOUT_LOAD(disk.data(), SystemFileHeader, persistence_timestamp);
  }
  uint8_t* zone() {
    if (!zone_.is_open()) {
      EXPECT_EQ(zone_.Open(kRollbackZoneName), 0);
    }
    return static_cast<uint8_t*>(zone_.data());
  }
  // The server's change of row 1 at kLaterStamp, its old version kept as a
  // row image, and a row 3 inserted at the same stamp.
  void ChangeRowsAfterSaveStamp() {
    const int64_t old_version = PutRollbackImage(zone(), kRollbackDataStart, "row-one", kFileStamp, 0x11);
    PutRow(live_block(), 1, "ROW-ONE", kLaterStamp, 0x11, old_version);
    PutRow(live_block(), 3, "row-three", kLaterStamp, 0x11, 0);
    MarkRowChange(data_image(2), system_image(), kLaterStamp);
  }
  PersistenceOptions ServerAlive() {
    PersistenceOptions options;
    options.server_alive = [] { return true; };
    return options;
  }

  platform::SharedMemory zone_;
};

TEST_F(Save, ABlockChangedAfterTheStampIsSavedAsItWasAndStaysDirty) {
  ASSERT_TRUE(Start(ServerAlive()));
  StandInServer server(env_.get());
  ChangeRowsAfterSaveStamp();
  ASSERT_EQ(env_->SavePass(&context_, false, kSaveStamp), 0);

  std::vector<uint8_t> disk = disk_block();
  EXPECT_EQ(RowText(disk.data(), 1), "row-one");
  EXPECT_EQ(RowText(disk.data(), 2), "row-two");
  EXPECT_EQ(RowState(disk.data(), 3), static_cast<uint8_t>(RecordState::kDeleted)) << "inserted after the stamp";
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), BlockHeader, ChangeStamp), kSaveStamp);
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 1);
  EXPECT_EQ(LAYOUT_LOAD(data_image(2), MemoryFileHeader, changed), 1);
  EXPECT_EQ(RowText(live_block(), 1), "ROW-ONE") << "the live block is never rewound";
  EXPECT_EQ(disk_saved_stamp(), kSaveStamp);

  ASSERT_EQ(env_->SavePass(&context_, false, kLaterStamp), 0);
  disk = disk_block();
  EXPECT_EQ(RowText(disk.data(), 1), "ROW-ONE");
  EXPECT_EQ(RowText(disk.data(), 3), "row-three");
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 0);
  EXPECT_EQ(disk_saved_stamp(), kLaterStamp);
}

TEST_F(Save, ABlockThatKeepsChangingWhileItIsRewoundIsNotWrittenAndStaysDirty) {
  ASSERT_TRUE(Start(ServerAlive()));
  StandInServer server(env_.get());
  ChangeRowsAfterSaveStamp();
  // Slot 1 names a piece that is not there, in every copy of the live
  // block: each copy is torn, and the rewind would meet the same.
  LAYOUT_STORE(live_block() + RecordSlotOffset(1), RecordSlot, DataOffset, 200);
  const std::vector<uint8_t> before = disk_block();
  LogCapture log;
  EXPECT_NE(env_->SavePass(&context_, false, kSaveStamp), 0);
  EXPECT_EQ(log.Count(40002035), 1);
  EXPECT_EQ(disk_block(), before);
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 1);
  EXPECT_EQ(disk_saved_stamp(), kFileStamp);
}

// A row shrinking in place when the save copies its block: its piece holds
// the new, shorter length, its slot still the old one. Written, that copy
// would be a broken row in the saved file; the block waits until the row
// is whole, then goes to disk.
TEST_F(Save, ABlockCopiedInTheMiddleOfARowWriteIsNotWrittenUntilTheRowIsWhole) {
  ASSERT_TRUE(Start(ServerAlive()));
  StandInServer server(env_.get());
  uint8_t* slot = live_block() + RecordSlotOffset(2);
  uint8_t* piece = live_block() + LAYOUT_LOAD(slot, RecordSlot, DataOffset);
  std::memcpy(piece + kRowVersionHeaderSize, "row", 3);
  LAYOUT_STORE(piece, RowVersionHeader, Length, 3);  // the slot still says 7
  MarkRowChange(data_image(2), system_image(), kSaveStamp);
  const std::vector<uint8_t> before = disk_block();
  LogCapture log;
  EXPECT_NE(env_->SavePass(&context_, false, kSaveStamp), 0);
  EXPECT_EQ(log.Count(40002035), 1);
  EXPECT_EQ(disk_block(), before);
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 1);
  EXPECT_EQ(disk_saved_stamp(), kFileStamp);
  LAYOUT_STORE(slot, RecordSlot, DataLength, 3);  // the write ends
  ASSERT_EQ(env_->SavePass(&context_, false, kSaveStamp), 0);
  EXPECT_EQ(RowText(disk_block().data(), 2), "row");
  EXPECT_EQ(RowText(disk_block().data(), 1), "row-one");
  EXPECT_EQ(disk_saved_stamp(), kSaveStamp);
}

// A row rewritten in place with the same length while the save copies its
// block: the copy holds a well-formed row of old and new bytes, which no
// check of the copy's rows can tell. The writer is inside the block's
// change guard, so the block waits for the next pass; once the writer has
// left, the whole new row goes to disk, and on disk nobody is inside.
TEST_F(Save, ABlockIsNotWrittenWhileARowChangeIsInsideIt) {
  ASSERT_TRUE(Start(ServerAlive()));
  StandInServer server(env_.get());
  uint8_t* slot = live_block() + RecordSlotOffset(2);
  uint8_t* piece = live_block() + LAYOUT_LOAD(slot, RecordSlot, DataOffset);
  formats::EnterBlockChange(live_block());
  std::memcpy(piece + kRowVersionHeaderSize, "ROW", 3);  // "ROW-two": half of "ROW-TWO"
  MarkRowChange(data_image(2), system_image(), kSaveStamp);
  const std::vector<uint8_t> before = disk_block();
  LogCapture log;
  EXPECT_NE(env_->SavePass(&context_, false, kSaveStamp), 0);
  EXPECT_EQ(log.Count(40002035), 1);
  EXPECT_EQ(disk_block(), before);
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 1);
  EXPECT_EQ(disk_saved_stamp(), kFileStamp);

  std::memcpy(piece + kRowVersionHeaderSize, "ROW-TWO", 7);
  formats::LeaveBlockChange(live_block());
  ASSERT_EQ(env_->SavePass(&context_, false, kSaveStamp), 0);
  const std::vector<uint8_t> disk = disk_block();
  EXPECT_EQ(RowText(disk.data(), 2), "ROW-TWO");
  EXPECT_EQ(RowText(disk.data(), 1), "row-one");
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), BlockHeader, ChangeGuard), 0u);
  EXPECT_NE(LAYOUT_LOAD(live_block(), BlockHeader, ChangeGuard), 0u) << "the live word counts the ended change";
  EXPECT_EQ(disk_saved_stamp(), kSaveStamp);
}

// A server killed inside a row change leaves its count in the block's
// guard. With no server there the count is nobody's: the save does not
// wait on it (the rows of its copy are still checked), and writes the
// block with nobody inside.
TEST_F(Save, ACountLeftByAServerThatIsGoneDoesNotHoldTheBlockBack) {
  struct Case {
    const char* what;
    int64_t stamp;
    const char* row;
    bool detached;  // else the attached server's process is gone
  };
  const Case cases[] = {{"the server detached", kSaveStamp, "ROW-ONE", true},
                        {"the server's process is gone", kLaterStamp, "ROW-1", false}};
  bool alive = true;
  PersistenceOptions options;
  options.server_alive = [&alive] { return alive; };
  ASSERT_TRUE(Start(std::move(options)));
  const formats::StatusBlockView block = env_->status_block();
  formats::EnterBlockChange(live_block());  // and never leaves
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats::MarkServerAttached(block);
    alive = true;
    PutRow(live_block(), 1, c.row, c.stamp, 0x11, 0);
    MarkRowChange(data_image(2), system_image(), c.stamp);
    if (c.detached) {
      block.SetPresence(formats::ServerPresence::kNone);
    } else {
      alive = false;
    }
    ASSERT_EQ(env_->SavePass(&context_, false, c.stamp), 0);
    const std::vector<uint8_t> disk = disk_block();
    EXPECT_EQ(RowText(disk.data(), 1), c.row);
    EXPECT_EQ(LAYOUT_LOAD(disk.data(), BlockHeader, ChangeGuard), 0u);
    EXPECT_EQ(disk_saved_stamp(), c.stamp);
  }
}

TEST_F(Save, AnOverwrittenRowImageLeavesTheSlotAsItIs) {
  ASSERT_TRUE(Start(ServerAlive()));
  StandInServer server(env_.get());
  ChangeRowsAfterSaveStamp();
  // The server reused the image's place for another row's image.
  LAYOUT_STORE(zone() + kRollbackDataStart, RollbackImageHead, CheckValue, uint16_t{0x22});
  ASSERT_EQ(env_->SavePass(&context_, false, kSaveStamp), 0);
  EXPECT_EQ(RowText(disk_block().data(), 1), "ROW-ONE");
}

TEST_F(Save, ALiveServerThatDoesNotAnswerHoldsItsFilesBack) {
  ASSERT_TRUE(Start(ServerAlive()));
  const formats::StatusBlockView block = env_->status_block();
  block.SetWaitMillis(1);
  formats::MarkServerAttached(block);
  ChangeRowsAfterSaveStamp();
  const std::vector<uint8_t> before = disk_block();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(env_->SavePass(&context_, false, kSaveStamp), kSavePostponed);
    EXPECT_EQ(disk_block(), before);
    EXPECT_EQ(disk_saved_stamp(), kFileStamp);
    EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 1);
  }
  // Once it has detached, the live image is the file.
  block.SetPresence(formats::ServerPresence::kNone);
  ASSERT_EQ(env_->SavePass(&context_, false, kSaveStamp), 0);
  EXPECT_EQ(disk_saved_stamp(), kSaveStamp);
}

// Recovery reads the redo from the saved point on, so the point becomes
// persistent only once every redo byte put in before the pass is durable;
// a drain that stops leaves the old point, logged.
TEST_F(Save, ThePointIsWrittenOnlyOnceTheRedoPutInBeforeThePassIsDurable) {
  LogCapture log;
  RedoSaveGate gate;
  PersistenceOptions options;
  options.redo_gate = &gate;
  ASSERT_TRUE(Start(std::move(options)));
  Ring ring(64 * KiB);
  const formats::StatusBlockView status = env_->status_block();
  platform::NamedEvent data;
  gate.Attach(ring.view(), status, &data);
  status.SetRedoDrainRunning(true);
  std::atomic_ref<uint8_t> request(*reinterpret_cast<uint8_t*>(ring.view().base() +
                                                               offsetof(formats::LogRingHeader, redoRequest)));
  ring.PutAtWritePosition(24, kSaveStamp - 1);
  ring.PutAtWritePosition(24, kSaveStamp);
  const int64_t before = disk_saved_stamp();
  ASSERT_NE(before, kSaveStamp);

  std::atomic<int32_t> result{-1};
  std::thread save([&] { result = env_->SavePass(&context_, false, kSaveStamp); });
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return request.load() == 1; }));  // it asks the drain to sync
  status.PublishRedoDurableBytes(24);  // one entry of two: the pass sleeps on
  request.store(0);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return request.load() == 1; }));  // it asked again
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(disk_saved_stamp(), before);
  status.PublishRedoDurableBytes(48);
  save.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(disk_saved_stamp(), kSaveStamp);
  EXPECT_EQ(gate.saved_point(), kSaveStamp);

  ring.PutAtWritePosition(24, kLaterStamp);
  status.SetRedoDrainRunning(false);
  EXPECT_EQ(env_->SavePass(&context_, false, kLaterStamp), 1);
  EXPECT_EQ(disk_saved_stamp(), kSaveStamp);
  EXPECT_EQ(gate.saved_point(), kSaveStamp);
  EXPECT_EQ(log.Count(10110011), 1);
  gate.Detach();
}

// A pass writes the system file, and with it the memory stamp, before the
// memory files: one cut short leaves the memory stamp on disk above the
// saved stamp, and the memory files on disk reach only the saved one. A
// start reads those files; its passes must not write the memory stamp as
// saved while the server has not moved it on (the server's start would
// then find the files level with the log and apply nothing again).
TEST_F(Save, AMemoryStampAPassCutShortLeftIsNotSavedByTheNextStart) {
  std::vector<uint8_t> disk = ReadBytes(db_ + "System.dbf");
  LAYOUT_STORE(disk.data(), SystemFileHeader, checkpoint_timestamp, kLaterStamp);
  ASSERT_NO_FATAL_FAILURE(WriteBytes(db_ + "System.dbf", disk));
  ASSERT_TRUE(Start());
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  EXPECT_EQ(disk_saved_stamp(), kFileStamp);
  EXPECT_EQ(LAYOUT_LOAD(system_image(), SystemFileHeader, persistence_timestamp), kFileStamp);

  // Once the server moves the memory stamp on, the passes save up to it.
  constexpr int64_t kMovedOn = kLaterStamp + 0x100;
  LAYOUT_STORE(system_image(), SystemFileHeader, checkpoint_timestamp, kMovedOn);
  PutRow(live_block(), 1, "ROW-ONE", kMovedOn, 0x11, 0);
  MarkRowChange(data_image(2), system_image(), kMovedOn);
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  EXPECT_EQ(RowText(disk_block().data(), 1), "ROW-ONE");
  EXPECT_EQ(disk_saved_stamp(), kMovedOn);
}

// The persistence service killed alone while a pass holds in a memory
// file, its blocks written but not its head and map; the server keeps the
// regions, and the service started again finds them kept. The server's
// head copy had cleared the file's changed flag and the pass that would
// have set it again is gone, so the file's newest stamp alone tells the
// next start that the file is behind. The rows changed after the held
// pass's stamp (its copy of the block was rewound) must reach the disk
// before a saved stamp claims them, also when the file's newest stamp
// does not pass the saved one: a statement whose stamp was taken before it
// waited changes the file with a stamp the saved stamp may have passed.
TEST_F(Save, AServiceKilledAloneInAHeldSaveSavesTheFileAgainOnItsNextStart) {
  struct Case {
    const char* what;
    int64_t file_newest;  // the file header's newest stamp
  };
  for (const Case& c : {Case{"the file's newest stamp passes the saved stamp", kLaterStamp},
                        Case{"the file's newest stamp does not", kFileStamp}}) {
    SCOPED_TRACE(c.what);
    WriteSystemFile({DataFile(2, {"row-one", "row-two"})});
    ASSERT_TRUE(Start(ServerAlive()));
    const std::filesystem::path hold = home_ + "hold";
    std::filesystem::create_directories(hold);
    WriteBytes((hold / kHoldMemorySave).string(), {});
    {
      StandInServer server(env_.get());
      ChangeRowsAfterSaveStamp();
      LAYOUT_STORE(data_image(2), MemoryFileHeader, newest_change, c.file_newest);
      setenv(kHoldSaveVariable, hold.c_str(), 1);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) _exit(env_->SavePass(&context_, false, kSaveStamp) == 0 ? 0 : 1);
      unsetenv(kHoldSaveVariable);
      const bool held = platform::testing::WaitUntil([&] { return std::filesystem::exists(hold / "held"); });
      ASSERT_EQ(kill(child, SIGKILL), 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(held);
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    std::filesystem::remove_all(hold);
    ASSERT_EQ(RowText(disk_block().data(), 1), "row-one") << "the held pass wrote the block as at its stamp";
    ASSERT_EQ(disk_saved_stamp(), kFileStamp);

    // Killed: the service ends without a word, the regions stay.
    env_->FreeData(&context_, nullptr);
    env_.reset();
    ASSERT_TRUE(Start(ServerAlive()));
    ASSERT_FALSE(env_->files().Find(2)->read_from_disk) << "the region was kept";
    {
      StandInServer server(env_.get());
      EXPECT_EQ(env_->SaveChange2File(&context_), 0);
    }
    EXPECT_EQ(disk_saved_stamp(), kLaterStamp);
    const std::vector<uint8_t> disk = disk_block();
    EXPECT_EQ(RowText(disk.data(), 1), "ROW-ONE");
    EXPECT_EQ(LAYOUT_LOAD(disk.data(), BlockHeader, ChangeStamp), kLaterStamp);
    zone_.Close();  // the next case's zone is a new region
    Stop();
  }
}

TEST_F(Save, NothingChangedWritesNothing) {
  int writes = 0;
  PersistenceOptions options;
  options.write_fails = [&](const std::string&, uint64_t, size_t) {
    ++writes;
    return false;
  };
  ASSERT_TRUE(Start(std::move(options)));
  // The start copied the configuration into the header: that is saved once.
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  writes = 0;
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  EXPECT_EQ(writes, 0);
}

// Without a server the save copies the live head itself: a change is
// written once, not again on every pass.
TEST_F(Save, ASavedChangeIsNotWrittenAgain) {
  int writes = 0;
  PersistenceOptions options;
  options.write_fails = [&](const std::string&, uint64_t, size_t) {
    ++writes;
    return false;
  };
  ASSERT_TRUE(Start(std::move(options)));
  PutRow(live_block(), 1, "ROW-ONE", kSaveStamp, 0x11, 0);
  MarkRowChange(data_image(2), system_image(), kSaveStamp);
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  EXPECT_GT(writes, 0);
  writes = 0;
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  EXPECT_EQ(writes, 0);
}

TEST_F(Save, AFailedBlockWriteKeepsDirtyAndTheStampAndTheNextPassWritesIt) {
  bool fail = true;
  PersistenceOptions options;
  const std::string path = DataPath(2);
  options.write_fails = [&](const std::string& written, uint64_t offset, size_t) {
    return fail && written == path && static_cast<int64_t>(offset) == TestBlockOffset();
  };
  ASSERT_TRUE(Start(std::move(options)));
  PutRow(live_block(), 1, "ROW-ONE", kSaveStamp, 0x11, 0);
  MarkRowChange(data_image(2), system_image(), kSaveStamp);
  EXPECT_NE(env_->SaveChange2File(&context_), 0);
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 1);
  EXPECT_EQ(disk_saved_stamp(), kFileStamp);
  EXPECT_EQ(LAYOUT_LOAD(system_image(), SystemFileHeader, persistence_timestamp), kFileStamp);
  EXPECT_EQ(RowText(disk_block().data(), 1), "row-one");
  fail = false;
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  EXPECT_EQ(RowText(disk_block().data(), 1), "ROW-ONE");
  EXPECT_EQ(disk_saved_stamp(), kSaveStamp);
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 0);
}

// A table dropped, or a block taken and given back, between two saves:
// the block is on the recycle chain, in no table's chain, and the map and
// the recycle chain that the save writes name it. Its header must reach
// the file too, or the next open meets a block of zeros.
TEST_F(Save, ABlockOnTheRecycleChainIsWrittenWithTheMapThatNamesIt) {
  ASSERT_TRUE(Start());
  {
    std::fstream disk(DataPath(2), std::ios::in | std::ios::out | std::ios::binary);
    const std::vector<char> zeros(kTestBlockSize, 0);
    disk.seekp(TestBlockOffset());
    disk.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  uint8_t* image = data_image(2);
  const int64_t entry = MapEntryOffset(LAYOUT_LOAD(image, MemoryFileHeader, first_map_page), 0);
  uint8_t* directory = image + DirectoryEntryOffset(0);
  LAYOUT_STORE(directory, ObjectDirectoryEntry, empty_chain, int64_t{0});
  LAYOUT_STORE(directory, ObjectDirectoryEntry, object_id, 0);
  LAYOUT_STORE(image, MemoryFileHeader, object_count, 0);
  LAYOUT_STORE(image, MemoryFileHeader, recycle_chain_head, entry);
  MarkRowChange(image, system_image(), kSaveStamp);
  ASSERT_EQ(env_->SaveChange2File(&context_), 0);
  const std::vector<uint8_t> disk = disk_block();
  EXPECT_EQ(std::memcmp(disk.data(), kRowBlockTag, 4), 0);
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), BlockHeader, BlockNumber), 1u);
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), BlockHeader, BlockSize), kTestBlockSize);
  EXPECT_EQ(LAYOUT_LOAD(live_block(), BlockHeader, Dirty), 0);
  const std::vector<uint8_t> head = ReadBytes(DataPath(2));
  EXPECT_EQ(LAYOUT_LOAD(head.data(), MemoryFileHeader, recycle_chain_head), entry);
}

}  // namespace
}  // namespace trelun::storage_service::testing

namespace trelun::storage_service::testing {
namespace {

// Index files have no object chains: every block their map pages name is
// looked at, and a dirty one is written.
TEST_F(PersistenceTest, IndexFilesSaveEveryDirtyBlockOfTheirMap) {
  struct Case {
    uint8_t type;
    std::string_view tag;  // the four tag bytes, no NUL
  };
  for (const Case& c : {Case{3, {kMemoryBTreeFileTag, 4}}, Case{4, {kMemoryHashFileTag, 4}}}) {
    FileRecordSpec spec = DataFile(2, {"key-one"});
    spec.type = c.type;
    std::vector<uint8_t> bytes = ReadBytes(spec.path);
    std::memcpy(bytes.data(), c.tag.data(), c.tag.size());
    LAYOUT_STORE(bytes.data(), MemoryFileHeader, file_type, c.type);
    WriteBytes(spec.path, bytes);
    WriteSystemFile({spec});
    ASSERT_TRUE(Start()) << c.tag;
    uint8_t* block = data_image(2) + TestBlockOffset();
    PutRow(block, 1, "KEY-ONE", 0x2000);
    MarkRowChange(data_image(2), system_image(), 0x2000);
    ASSERT_EQ(env_->SaveChange2File(&context_), 0) << c.tag;
    const std::vector<uint8_t> disk = ReadBytes(spec.path);
    EXPECT_EQ(RowText(disk.data() + TestBlockOffset(), 1), "KEY-ONE") << c.tag;
    EXPECT_EQ(LAYOUT_LOAD(block, BlockHeader, Dirty), 0) << c.tag;
    Stop();
  }
}

}  // namespace
}  // namespace trelun::storage_service::testing

namespace trelun::storage_service::testing {
namespace {

// The cached-file stamp tables of the system file's header have their own
// writer; a save writes the header around them.
TEST_F(Save, TheSystemFileSaveWritesTheHeaderAroundTheStampTables) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  uint8_t* header = system_image();
  LAYOUT_STORE(header, SystemFileHeader, pending_table_count, uint16_t{9});
  LAYOUT_STORE(header, SystemFileHeader, cluster_token, int64_t{77});
  ASSERT_EQ(WriteTextField(reinterpret_cast<SystemFileHeader*>(header)->database_name, 32, "renamed"), 0);
  PublishHeaderFlag(header, HeaderFlag::kChanged, 1);
  EXPECT_EQ(env_->SaveChange2File(&context_), 0);
  const std::vector<uint8_t> disk = ReadBytes(db_ + "System.dbf");
  EXPECT_EQ(ReadTextField(reinterpret_cast<const SystemFileHeader*>(disk.data())->database_name), "renamed");
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), SystemFileHeader, cluster_token), 77);
  EXPECT_EQ(LAYOUT_LOAD(disk.data(), SystemFileHeader, pending_table_count), 0);
}

}  // namespace
}  // namespace trelun::storage_service::testing
