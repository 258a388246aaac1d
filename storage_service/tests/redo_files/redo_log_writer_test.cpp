// The redo writer's passes over the ring: the durable count is published
// only after the sync of the bytes it covers, a failed write moves nothing
// and is retried, a failed sync stops the count for the run, full groups are sealed and the next one opened, and damaged ring
// data makes the server restart the ring.
#include "storage_service/redo/redo_log_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/redo_group_scan.h"
#include "formats/layout_field.h"
#include "formats/status_block.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "platform/named_event.h"
#include "storage_service/tests/redo_files/recording_files.h"
#include "storage_service/tests/redo_files/redo_ring_fixture.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

using formats::RedoGroupState;
using testing::H;
using testing::KiB;
using testing::RecordingFiles;
using testing::Ring;

uint64_t FixedTime() { return 42; }

class RedoWriterPasses : public ::testing::Test {
 protected:
  explicit RedoWriterPasses(int32_t group_size = 4096)
      : ring_(64 * KiB),
        status_memory_(static_cast<size_t>(formats::kStatusHeaderSize) / 8 + 1),
        header_memory_(static_cast<size_t>(kSystemFirstBlockOffset)),
        groups_(files_, RedoGroupSetup{"/redo/", 7, 3, group_size}) {
    auto block = formats::NewStatusBlockImage(1);
    std::memcpy(status_memory_.data(), block.data(), block.size());
    status_ = formats::StatusBlockView(reinterpret_cast<std::byte*>(status_memory_.data()), block.size());
    header_ = SystemFileImage(header_memory_.data(), header_memory_.size());
    LAYOUT_STORE(header_.header(), SystemFileHeader, next_archive_log, int32_t{5});
    files_.watched = status_;
    EXPECT_EQ(groups_.OpenAll(1), kOk);
    files_.ops.clear();
    files_.durable_seen.clear();
  }
  CRedoLogWriter Writer(RedoSaveGate* gate = nullptr) {
    RedoLogWriterParts parts;
    parts.save_gate = gate;
    parts.ring = ring_.view();
    parts.data_event = &event_;
    parts.room_event = &event_;
    parts.status = status_;
    parts.header = header_;
    parts.groups = &groups_;
    parts.file_time = FixedTime;
    return CRedoLogWriter(parts);
  }
  std::atomic_ref<uint8_t> RingField(size_t offset) {
    return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(ring_.view().base() + offset));
  }
  uint32_t RingWord(size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(ring_.view().base() + offset)).load();
  }
  void AskFlush() { RingField(offsetof(formats::LogRingHeader, redoRequest)).store(1); }
  uint8_t Request() { return RingField(offsetof(formats::LogRingHeader, redoRequest)).load(); }

  testing::LogCapture log_;
  Ring ring_;
  std::vector<uint64_t> status_memory_;
  std::vector<uint8_t> header_memory_;
  formats::StatusBlockView status_;
  SystemFileImage header_;
  RecordingFiles files_;
  RedoGroupFiles groups_;
  platform::NamedEvent event_;
};

TEST_F(RedoWriterPasses, TheDurableCountFollowsTheSyncNeverTheWrite) {
  CRedoLogWriter writer = Writer();
  for (int64_t stamp : {10, 11, 12}) ring_.PutAtWritePosition(24, stamp);
  AskFlush();
  EXPECT_TRUE(writer.Pass());
  // The batch goes out as its whole page, its first length word after
  // the rest of it.
  const std::vector<std::string> expected = {"write 0 @0 +50", "write 0 @50 +24", "write 0 @0 +4096",
                                             "write 0 @50 +4", "sync 0"};
  EXPECT_EQ(files_.ops, expected);
  for (uint64_t seen : files_.durable_seen) EXPECT_EQ(seen, 0u);  // nothing published before the sync returned
  EXPECT_EQ(status_.RedoDurableBytes(), 72u);
  EXPECT_EQ(status_.RedoTakenBytes(), 72u);
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(ring_.view().LoadReadPos(), H + 72);
  EXPECT_EQ(+files_.Header(0).state, static_cast<uint8_t>(RedoGroupState::kOpen));
  EXPECT_EQ(+files_.Header(0).sequence, 5);
  EXPECT_EQ(+files_.Header(0).start_stamp, 10);
  EXPECT_EQ(LAYOUT_LOAD(header_.header(), SystemFileHeader, next_archive_log), 6);

  // Without a request the bytes are written at once and synced after the
  // ring has stayed empty a few passes.
  ring_.PutAtWritePosition(300, 13);
  EXPECT_TRUE(writer.Pass());
  EXPECT_EQ(status_.RedoTakenBytes(), 372u);
  EXPECT_EQ(status_.RedoDurableBytes(), 72u);
  int passes = 0;
  while (status_.RedoDurableBytes() != 372u && passes < 10) {
    EXPECT_FALSE(writer.Pass());
    ++passes;
  }
  EXPECT_EQ(passes, 4);
  EXPECT_EQ(files_.ops.back(), "sync 0");
  EXPECT_EQ(files_.durable_seen.back(), 72u);
}

// A committer that writes its record and asks for the sync while a pass is
// busy writing what it saw before: the request is met with its bytes, not
// cleared by the sync of the bytes before them.
TEST_F(RedoWriterPasses, AFlushAskedDuringAPassIsMetWithTheBytesWrittenBeforeIt) {
  CRedoLogWriter writer = Writer();
  ring_.PutAtWritePosition(24, 10);
  AskFlush();
  ASSERT_TRUE(writer.Pass());
  ASSERT_EQ(status_.RedoDurableBytes(), 24u);
  ring_.PutAtWritePosition(24, 11);
  files_.during_next_write = [this] {
    ring_.PutAtWritePosition(24, 12);
    AskFlush();
  };
  int passes = 0;
  while (writer.Pass() && passes < 10) ++passes;
  EXPECT_EQ(status_.RedoTakenBytes(), 72u);
  EXPECT_EQ(status_.RedoDurableBytes(), 72u);
  EXPECT_EQ(Request(), 0);
}

TEST_F(RedoWriterPasses, AFailedWriteMovesNothingIsLoggedOnceAndRetried) {
  CRedoLogWriter writer = Writer();
  ring_.PutAtWritePosition(24, 10);
  AskFlush();
  ASSERT_TRUE(writer.Pass());
  files_.ops.clear();

  ring_.PutAtWritePosition(24, 11);
  files_.fail_writes = 2;
  EXPECT_FALSE(writer.Pass());
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(ring_.view().LoadReadPos(), H + 24);
  EXPECT_EQ(status_.RedoTakenBytes(), 24u);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kWriteFailed);
  EXPECT_EQ(log_.Count(30003030), 1);
  AskFlush();
  EXPECT_TRUE(writer.Pass());
  EXPECT_EQ(status_.RedoDurableBytes(), 48u);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kNone);
  // Every write of the entry went to the same place.
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(files_.ops[n], "write 0 @0 +4096") << n;
  EXPECT_EQ(files_.ops[3], "write 0 @74 +4");
  // A new episode is logged again.
  ring_.PutAtWritePosition(24, 12);
  files_.fail_writes = 1;
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(log_.Count(30003030), 2);
}

// After a failed sync the kernel may have dropped the pages it could not
// write: a later sync that succeeds says nothing about them, so nothing
// more counts as durable in this run, whatever the later syncs and seals
// do. A writer of the next run starts without the alarm.
TEST_F(RedoWriterPasses, AfterAFailedSyncNothingMoreCountsAsDurable) {
  struct Case {
    const char* what;
    bool seal;  // the failing sync is the seal's
  };
  for (const Case& c : {Case{"fdatasync", false}, Case{"seal", true}}) {
    SCOPED_TRACE(c.what);
    CRedoLogWriter writer = Writer();
    const uint64_t before = status_.RedoTakenBytes();
    ring_.PutAtWritePosition(24, 10);
    AskFlush();
    ASSERT_TRUE(writer.Pass());
    ASSERT_EQ(status_.RedoDurableBytes(), before + 24);
    const int logged = log_.Count(30003031);

    ring_.PutAtWritePosition(24, 11);
    files_.fail_syncs = 1;
    if (c.seal) {
      RingField(offsetof(formats::LogRingHeader, redoRequest)).store(2);  // a seal request
    } else {
      AskFlush();
    }
    (void)writer.Pass();
    EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kSyncFailed);
    EXPECT_EQ(log_.Count(30003031), logged + 1);
    // Syncs succeed again: more bytes are written and synced, none counted.
    for (int64_t stamp = 12; stamp < 15; ++stamp) {
      ring_.PutAtWritePosition(24, stamp);
      AskFlush();
      (void)writer.Pass();
    }
    EXPECT_EQ(status_.RedoTakenBytes(), before + 4 * 24 + 24);
    EXPECT_EQ(status_.RedoDurableBytes(), before + 24);
    EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kSyncFailed);
    EXPECT_EQ(log_.Count(30003031), logged + 1);

    // The next run of the service (the groups repaired meanwhile).
    CRedoLogWriter next = Writer();
    EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kNone);
  }
}

TEST_F(RedoWriterPasses, AFullGroupIsSealedAndTheNextEntryOpensTheFollowingGroup) {
  CRedoLogWriter writer = Writer();
  for (int64_t stamp = 1; stamp <= 3; ++stamp) ring_.PutAtWritePosition(1000, stamp);
  ASSERT_TRUE(writer.Pass());
  EXPECT_EQ(groups_.written(), 3050);
  // The ring shows the open fill to the server and the redo reader.
  EXPECT_EQ(RingWord(offsetof(formats::LogRingHeader, redoGroupNumber)), 5u);
  EXPECT_EQ(RingWord(offsetof(formats::LogRingHeader, redoGroupSize)), 3050u);
  EXPECT_EQ(RingField(offsetof(formats::LogRingHeader, redoNextGroupBusy)).load(), 0);
  ring_.PutAtWritePosition(1500, 4);  // does not fit, and the group is past half full
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(+files_.Header(0).state, static_cast<uint8_t>(RedoGroupState::kArchived));
  EXPECT_EQ(+files_.Header(0).size, 3050);
  EXPECT_EQ(+files_.Header(0).end_stamp, 3);
  EXPECT_EQ(status_.RedoDurableBytes(), 3000u);  // the seal synced the group
  EXPECT_EQ(RingWord(offsetof(formats::LogRingHeader, serverProcessId)), 5u);  // archived at once
  EXPECT_EQ(LAYOUT_LOAD(header_.header(), SystemFileHeader, redo_group), 1);
  ASSERT_TRUE(writer.Pass());
  EXPECT_EQ(groups_.open_index(), 1);
  EXPECT_EQ(+files_.Header(1).sequence, 6);
  EXPECT_EQ(groups_.written(), 1550);
  EXPECT_EQ(log_.Count(30003007), 1);
  EXPECT_EQ(log_.Count(30003006), 2);

  // A seal request seals the open group; without an open group it is only cleared.
  RingField(offsetof(formats::LogRingHeader, redoRequest)).store(2);
  EXPECT_FALSE(writer.Pass());
  EXPECT_FALSE(groups_.group_open());
  EXPECT_EQ(Request(), 0);
  RingField(offsetof(formats::LogRingHeader, redoRequest)).store(2);
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(Request(), 0);
  EXPECT_EQ(log_.Count(30003007), 2);
}

TEST_F(RedoWriterPasses, AGroupThatIsNotFreeIsWaitedForWithAnAlarmAndLoggedAtThe100thRefusal) {
  groups_.slot(0).state = RedoGroupState::kSealed;  // sealed, not yet archived
  CRedoLogWriter writer = Writer();
  ring_.PutAtWritePosition(24, 1);
  for (int i = 0; i < 99; ++i) EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(log_.Count(30003020), 0);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kGroupNotFree);
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(log_.Count(30003020), 1);
  EXPECT_EQ(status_.RedoTakenBytes(), 0u);  // nothing taken while it waits
  for (int i = 0; i < 10000; ++i) (void)writer.Pass();
  EXPECT_EQ(log_.Count(30003020), 2);
  // Archived, but a standby shipper still reads it: the other message.
  groups_.slot(0).state = RedoGroupState::kArchived;
  groups_.slot(0).holders = 1;
  for (int i = 0; i < 10000; ++i) (void)writer.Pass();
  EXPECT_EQ(log_.Count(30003021), 1);
  groups_.slot(0).holders = 0;
  EXPECT_TRUE(writer.Pass());
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kNone);
  EXPECT_EQ(groups_.open_index(), 0);
}

// Start-up recovery reads the redo from the saved point on: a sealed group
// holding stamps above it is not reopened until a save has passed it. The
// writer asks for that save early, while the group before it fills.
// Recovery starts from the lowest of the saved point and the confirmed
// stamps of cached tables and cached indexes: each of the three holds the
// group back until it passes the group's end, and reaches to one below the
// first stamp of the group that is the oldest once it is reused.
TEST_F(RedoWriterPasses, ASealedGroupRecoveryMayNeedIsReusedOnlyOnceTheSaveAndBothCachedStampsPassItsEndStamp) {
  RedoSaveGate gate;
  gate.Attach(ring_.view(), status_, &event_);
  CRedoLogWriter writer = Writer(&gate);
  // Three fills of 3900 bytes, stamps 1-3, 11-13 and 21-23, each sealed by the next entry.
  for (int64_t base : {0, 10, 20}) {
    for (int64_t stamp = base + 1; stamp <= base + 3; ++stamp) ring_.PutAtWritePosition(1300, stamp);
    for (int pass = 0; pass < 2; ++pass) (void)writer.Pass();  // seal the group before, then fill the next
  }
  ASSERT_EQ(groups_.open_index(), 2);
  ASSERT_EQ(groups_.written(), 3950);
  EXPECT_TRUE(gate.TakeSaveAsk());  // opening group 2 found group 0 still needed
  ring_.PutAtWritePosition(1300, 31);
  EXPECT_FALSE(writer.Pass());  // group 2 sealed; group 0 ends at 3, above the saved point 0
  EXPECT_EQ(groups_.slot(0).end_stamp, 3);
  for (int i = 0; i < 99; ++i) EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(log_.Count(30003020), 0);
  EXPECT_TRUE(gate.TakeSaveAsk());
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kGroupNotFree);
  // A save now counts only what the writer took: the held-back entry waits for the save.
  uint64_t count = 0;
  ASSERT_TRUE(gate.WrittenCount(&count));
  EXPECT_EQ(count, 11700u);
  EXPECT_EQ(status_.RedoDurableBytes(), 11700u);
  status_.SetRedoDrainRunning(true);
  EXPECT_TRUE(gate.WaitDurable(count + 1300, 60000));  // a save that counted the held-back entry does not wait for it
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(log_.Count(30003020), 1);  // the 100th refusal
  EXPECT_EQ(RingField(offsetof(formats::LogRingHeader, redoNextGroupBusy)).load(), 2);
  gate.CachedStampSaved(RedoSaveGate::CachedStamp::kTables, 40);
  gate.CachedStampSaved(RedoSaveGate::CachedStamp::kIndexes, 40);
  gate.PointSaved(2);  // below the group's end: still refused
  EXPECT_FALSE(writer.Pass());
  EXPECT_FALSE(groups_.group_open());
  // Each cached stamp in turn lags below the group's end while the other
  // points are past it.
  gate.PointSaved(3);
  for (const RedoSaveGate::CachedStamp lagging :
       {RedoSaveGate::CachedStamp::kTables, RedoSaveGate::CachedStamp::kIndexes}) {
    gate.CachedStampSaved(lagging, 2);
    EXPECT_EQ(gate.recovery_point(), 2);
    EXPECT_FALSE(writer.Pass()) << "a cached stamp below the group's end lets it be reused";
    EXPECT_FALSE(groups_.group_open());
    gate.CachedStampSaved(lagging, 40);
  }
  EXPECT_EQ(gate.recovery_point(), 3);
  // Past the group's end, but group 1, the oldest once group 0 is reused,
  // starts at 11: a recovery from 3 would take stamps 4-10 for lost.
  EXPECT_FALSE(writer.Pass());
  EXPECT_FALSE(groups_.group_open());
  gate.PointSaved(10);
  EXPECT_EQ(gate.recovery_point(), 10);
  EXPECT_TRUE(writer.Pass());
  EXPECT_EQ(groups_.open_index(), 0);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kNone);
  ASSERT_TRUE(gate.WrittenCount(&count));
  EXPECT_EQ(count, 13000u);  // the writer runs again: the whole ring counts
  // Opening group 0 asked for the save group 1 will need.
  EXPECT_TRUE(gate.TakeSaveAsk());
}

// Each batch goes to the registered standby buffers that can take it as
// the continuation of what they hold; one that cannot is marked to read the
// file, and a buffer removed from the list gets nothing more.
TEST_F(RedoWriterPasses, BatchesReachTheStandbyBuffersThatCanTakeThemAndTheOthersAreSentToTheFile) {
  CRedoLogWriter writer = Writer();
  StandbyNodeBuffer roomy(4096);
  StandbyNodeBuffer small(100);
  writer.standby_buffers().Add(&roomy);
  writer.standby_buffers().Add(&small);
  for (int64_t stamp : {10, 11, 12}) ring_.PutAtWritePosition(24, stamp);
  AskFlush();
  ASSERT_TRUE(writer.Pass());
  ring_.PutAtWritePosition(24, 13);
  ring_.PutAtWritePosition(24, 14);
  AskFlush();
  ASSERT_TRUE(writer.Pass());
  EXPECT_TRUE(roomy.WaitFed(0));
  std::vector<std::byte> bytes;
  const StandbyNodeBuffer::Taken taken = roomy.Take(&bytes);
  EXPECT_EQ(taken.sequence, 5);
  EXPECT_EQ(taken.file_offset, 50);
  EXPECT_EQ(taken.length, 120);
  EXPECT_FALSE(taken.needs_file);
  ASSERT_EQ(bytes.size(), 120u);
  EXPECT_EQ(std::memcmp(bytes.data(), files_.file(0).data() + 50, 120), 0);
  std::vector<std::byte> few;
  const StandbyNodeBuffer::Taken partly = small.Take(&few);
  EXPECT_EQ(partly.length, 72);  // the second batch did not fit behind the first
  EXPECT_TRUE(partly.needs_file);

  writer.standby_buffers().Remove(&small);
  ring_.PutAtWritePosition(24, 15);
  AskFlush();
  ASSERT_TRUE(writer.Pass());
  EXPECT_TRUE(small.WaitFed(0));  // the earlier batches' signal
  EXPECT_FALSE(small.WaitFed(0));
  EXPECT_EQ(small.Take(&few).length, 0);
  EXPECT_EQ(roomy.Take(&bytes).file_offset, 170);
}

// A shipper holds the group of the fill it reads: the sealed size of an
// older fill, the synced size of the open one; the writer does not reuse a
// held group and is woken by the release.
TEST_F(RedoWriterPasses, AShipperHoldsTheGroupOfItsFillUntilItReleasesIt) {
  CRedoLogWriter writer = Writer();
  for (int64_t base : {0, 10}) {
    for (int64_t stamp = base + 1; stamp <= base + 3; ++stamp) ring_.PutAtWritePosition(1300, stamp);
    for (int pass = 0; pass < 2; ++pass) (void)writer.Pass();
  }
  AskFlush();
  (void)writer.Pass();
  ASSERT_EQ(groups_.open_index(), 1);
  int32_t held = -1;
  bool open = true;
  std::string path;
  EXPECT_EQ(writer.AcquireLogFile(5, &held, &open, &path), 3950);
  EXPECT_EQ(held, 0);
  EXPECT_FALSE(open);
  EXPECT_EQ(path, "/redo/Redo0.log");
  EXPECT_EQ(writer.AcquireLogFile(5, &held, &open, &path), 3950);
  EXPECT_EQ(groups_.slot(0).holders, 1);  // asked again: still one hold
  EXPECT_EQ(writer.AcquireLogFile(6, &held, &open, &path), 3950);
  EXPECT_EQ(held, 1);
  EXPECT_TRUE(open);
  EXPECT_EQ(groups_.slot(0).holders, 0);
  EXPECT_EQ(groups_.slot(1).holders, 1);
  int32_t other = -1;
  EXPECT_EQ(writer.AcquireLogFile(7, &other, &open, &path), -1);  // not written yet
  EXPECT_EQ(writer.AcquireLogFile(4, &other, &open, &path), -2);  // no longer online
  EXPECT_EQ(other, -1);
  writer.ReleaseLogFile(&held);
  EXPECT_EQ(held, -1);
  EXPECT_EQ(groups_.slot(1).holders, 0);

  // Held while the writer wants it back: refused until released.
  EXPECT_EQ(writer.AcquireLogFile(5, &held, &open, &path), 3950);
  ring_.PutAtWritePosition(1300, 21);
  ring_.PutAtWritePosition(1300, 22);
  for (int pass = 0; pass < 3; ++pass) (void)writer.Pass();  // group 1 sealed, group 2 filled and sealed
  ring_.PutAtWritePosition(1300, 31);
  ring_.PutAtWritePosition(1300, 32);
  for (int pass = 0; pass < 3; ++pass) (void)writer.Pass();
  ASSERT_EQ(groups_.open_index(), -1);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kGroupNotFree);
  writer.ReleaseLogFile(&held);
  EXPECT_TRUE(writer.Pass());
  EXPECT_EQ(groups_.open_index(), 0);
}

TEST_F(RedoWriterPasses, BytesThatAreNoEntryMakeTheServerRestartTheRing) {
  CRedoLogWriter writer = Writer();
  ring_.PutAtWritePosition(24, 1);
  ASSERT_TRUE(writer.Pass());
  const int32_t bad_at = ring_.view().LoadWritePos();
  ring_.view().Bytes(bad_at, 8)[4] = std::byte{0x77};  // a tag that is no tag
  ring_.view().StoreWritePos(bad_at + 24);
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(RingField(offsetof(formats::LogRingHeader, redoDataError)).load(), 0);
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(log_.Count(30003003), 1);
  EXPECT_EQ(RingField(offsetof(formats::LogRingHeader, redoDataError)).load(), 1);
  EXPECT_EQ(ring_.view().LoadReadPos(), H);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kRingDamaged);
  EXPECT_EQ(status_.RedoTakenBytes(), 24u);  // the discarded bytes are not counted
  // The server restarts the ring; the next entry is taken from its start.
  ring_.view().StoreWritePos(H);
  RingField(offsetof(formats::LogRingHeader, redoDataError)).store(0);
  ring_.PutAtWritePosition(24, 2);
  AskFlush();
  EXPECT_TRUE(writer.Pass());
  EXPECT_EQ(status_.RedoDurableBytes(), 48u);
  EXPECT_EQ(status_.RedoAlarmState(), formats::RedoAlarm::kNone);

  // Positions outside the data area: logged, and the ring restarted.
  ring_.view().StoreWritePos(64 * KiB + 100);
  EXPECT_FALSE(writer.Pass());
  EXPECT_EQ(log_.Count(30003002), 1);
  EXPECT_EQ(RingField(offsetof(formats::LogRingHeader, redoDataError)).load(), 1);
}

// A server killed inside a record leaves part of it in the ring (and, for a
// record taken early, in the open group); the server that attaches next
// marks it abandoned and waits. The writer cuts it off at the last whole
// entry, and the new server's entries then follow that entry: a scan of
// the group finds exactly the whole entries, and a sealed group holds whole
// entries up to its size.
class AbandonedRecords : public RedoWriterPasses {
 protected:
  AbandonedRecords() : RedoWriterPasses(256 * KiB) {}
  formats::RedoScanEnd Scan(int32_t index) {
    std::string& file = files_.file(index);
    return formats::ScanRedoGroup(
        [&file](int64_t offset, void* buffer, size_t size) {
          if (static_cast<size_t>(offset) + size > file.size()) return ENODATA;
          std::memcpy(buffer, file.data() + offset, size);
          return 0;
        },
        formats::RedoScanRules{static_cast<int64_t>(file.size()), false, 0});
  }
  formats::RedoWriting Writing() { return formats::LoadRedoWriting(ring_.view()); }
  // The dead server's record: `length` bytes of which `present` reached the ring.
  void DieInside(int32_t length, int32_t present) {
    formats::StoreRedoWriting(ring_.view(), formats::RedoWriting::kCopying);
    ring_.PutAtWritePosition(length, 7, present);
  }
  void PassUntilIdle(CRedoLogWriter& writer) {
    for (int i = 0; i < 10; ++i) (void)writer.Pass();
  }
};

TEST_F(AbandonedRecords, TheNewServersEntriesFollowTheLastWholeEntry) {
  struct Case {
    const char* name;
    int32_t length;
    int32_t present;  // a quarter of the 64 KiB ring waiting makes the writer take a record early
    bool taken_early;
  };
  const Case cases[] = {
      {"only in the ring", 2000, 1000, false},
      {"partly taken into the group", 40 * KiB, 20 * KiB, true},
      {"all but its end tag taken", 20 * KiB, 20 * KiB - 4, true},
      {"nothing but part of its head", 300, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRedoLogWriter writer = Writer();
    ring_.PutAtWritePosition(24, 5);
    ring_.PutAtWritePosition(100, 6);
    ASSERT_TRUE(writer.Pass());
    const int32_t open = groups_.open_index();
    const int32_t whole_end = groups_.written();
    DieInside(c.length, c.present);
    (void)writer.Pass();
    EXPECT_EQ(writer.remainder() > 0, c.taken_early);
    EXPECT_EQ(groups_.written() > whole_end, c.taken_early);

    ASSERT_TRUE(formats::MarkRedoRecordAbandoned(ring_.view()));
    EXPECT_FALSE(formats::MarkRedoRecordAbandoned(ring_.view()));  // once
    (void)writer.Pass();
    EXPECT_EQ(Writing(), formats::RedoWriting::kIdle);
    EXPECT_EQ(writer.remainder(), 0);
    EXPECT_EQ(groups_.written(), whole_end);
    EXPECT_EQ(ring_.view().LoadWritePos(), ring_.view().LoadReadPos());

    // The new server writes; every entry of it is found, after the whole ones.
    ring_.PutAtWritePosition(24, 8);
    ring_.PutAtWritePosition(3000, 9);
    AskFlush();
    PassUntilIdle(writer);
    const formats::RedoScanEnd scan = Scan(open);
    EXPECT_EQ(scan.entries, 4);
    EXPECT_EQ(scan.end, whole_end + 24 + 3000);
    EXPECT_EQ(scan.end_stamp, 9);
    EXPECT_EQ(status_.RedoDurableBytes(), status_.RedoTakenBytes());
    ASSERT_TRUE(writer.SealOpenGroup());
    EXPECT_EQ(+files_.Header(open).size, scan.end);  // a sealed group is whole up to its size
  }
}

TEST_F(AbandonedRecords, ARecordAllThereWhenTheServerDiedIsKept) {
  CRedoLogWriter writer = Writer();
  // Killed after its last byte, before the byte went back to idle.
  DieInside(40 * KiB, 40 * KiB);
  ASSERT_TRUE(formats::MarkRedoRecordAbandoned(ring_.view()));
  PassUntilIdle(writer);
  EXPECT_EQ(Writing(), formats::RedoWriting::kIdle);
  EXPECT_EQ(Scan(groups_.open_index()).entries, 1);
  EXPECT_EQ(groups_.written(), 50 + 40 * KiB);
}

// A record whose rest will not come in this run (a stop, a ring restarted
// under it) is cut off as well, so no group is sealed with part of one.
TEST_F(AbandonedRecords, NoSealKeepsPartOfARecord) {
  for (bool discarded : {false, true}) {
    SCOPED_TRACE(discarded ? "the ring restarted" : "a stop");
    CRedoLogWriter writer = Writer();
    ring_.PutAtWritePosition(24, 5);
    DieInside(40 * KiB, 20 * KiB);
    ASSERT_TRUE(writer.Pass());  // the whole entry
    ASSERT_TRUE(writer.Pass());  // the part of the record, taken early
    ASSERT_GT(writer.remainder(), 0);
    const int32_t open = groups_.open_index();
    if (discarded) {
      ring_.view().StoreWritePos(64 * KiB + 100);  // positions outside the data area
      (void)writer.Pass();
      EXPECT_EQ(RingField(offsetof(formats::LogRingHeader, redoDataError)).load(), 1);
    }
    ASSERT_TRUE(writer.SealOpenGroup());
    EXPECT_EQ(writer.remainder(), 0);
    EXPECT_EQ(+files_.Header(open).size, 50 + 24);
    EXPECT_EQ(Scan(open).end, 50 + 24);
    EXPECT_EQ(log_.Count(30003032), discarded ? 2 : 1);
    ring_.view().StoreWritePos(H);
    ring_.view().StoreReadPos(H);
    RingField(offsetof(formats::LogRingHeader, redoDataError)).store(0);
    formats::StoreRedoWriting(ring_.view(), formats::RedoWriting::kIdle);
  }
}

}  // namespace
}  // namespace trelun::storage_service
