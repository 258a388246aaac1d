#pragma once
// The persistence service's redo log writer: empties the redo ring into the
// online groups, and tells the server how far the redo is on disk.
//
// The durable count of the status block (RedoDurableBytes) is raised only
// after the sync of the group file that holds the bytes returned; the
// taken count (RedoTakenBytes) is stored before the read position moves
// past bytes that were written. A failed write or sync moves neither the
// read position nor either count: the batch is tried again on every pass,
// the failure is logged once per episode and the status block carries the
// alarm until a pass succeeds. A failed sync (also the seal's) is
// different: the kernel may have dropped the pages it could not write, so
// a later sync that succeeds says nothing about them. From then on the
// count never rises again in this run (alarm kSyncFailed, logged once), so
// every commit waiting for it fails; the next start of the service repairs
// the groups to what the disk holds. Ring positions outside the data area and
// bytes that are no entry make the server restart the ring: the read
// position goes back to the data start before the request is raised, and
// the discarded bytes are never counted. No group ever holds part of an
// entry as data: an entry that will never be whole (the ring restarted,
// the server died inside it, a stop) is cut off at its start.
#include <atomic>
#include <cstdint>
#include <string>

#include "formats/log_ring_view.h"
#include "formats/status_block_view.h"
#include "formats/system_file_image.h"
#include "platform/named_event.h"
#include "storage_service/redo/redo_batch_plan.h"
#include "storage_service/redo/redo_group_files.h"
#include "storage_service/redo/redo_save_gate.h"
#include "storage_service/redo/standby_node_buffer.h"

namespace trelun::storage_service {

struct RedoLogWriterParts {
  formats::LogRingView ring;             // bounds checked by the caller
  platform::NamedEvent* data_event = nullptr;
  platform::NamedEvent* room_event = nullptr;
  formats::StatusBlockView status;
  SystemFileImage header;                // current group and next sequence number
  RedoGroupFiles* groups = nullptr;      // opened (OpenAll)
  bool force_flush = true;               // forceflushlog
  uint32_t wait_ms = 1000;               // longest wait for the data event
  uint64_t (*file_time)() = nullptr;     // FILETIME now; platform::FileTimeNow when null
  // Where the writer meets the save pass; null: groups are reused without
  // regard to the saved point (tests of the filling alone).
  RedoSaveGate* save_gate = nullptr;
};

class CRedoLogWriter {
 public:
  explicit CRedoLogWriter(RedoLogWriterParts parts);

  // The thread body: passes until the stop flag is set and no entry is
  // half copied; then seals the open group. The drain flag of the status
  // block is up while it runs.
  void Run(const std::atomic<bool>& stop);
  // One pass over what the ring holds; true when it wrote something.
  bool Pass();
  // Seals the open group (at stop); false when the seal failed.
  [[nodiscard]] bool SealOpenGroup();

  // A standby shipper asks for the group file of fill `sequence`; `*held`
  // is the group it holds (-1: none), kept when it holds that fill. Gives
  // the readable size (the sealed size of an older fill, the synced size
  // of the open one, `*open_group` then true) with its path, and a hold on
  // the group, which is then not reused; -1 when the fill is not written
  // yet, -2 when it is no longer online.
  [[nodiscard]] int32_t AcquireLogFile(int32_t sequence, int32_t* held, bool* open_group, std::string* path);
  // Drops the hold; the writer, which may wait for the group, is woken.
  void ReleaseLogFile(int32_t* held);
  // Where standby shippers register their buffers.
  StandbyBufferList& standby_buffers() { return standby_; }

  uint64_t taken() const { return taken_; }
  uint64_t durable() const { return durable_; }
  int32_t remainder() const { return remainder_; }

 private:
  uint8_t Request() const;
  void ClearRequest() const;
  // Takes a flush request from the ring (the byte goes back to 0); false
  // when none stands. Taken before the positions are read, a request
  // covers every byte its asker wrote before asking.
  bool TakeFlushRequest() const;
  // Raises the ring's data error after moving the read position back.
  void DiscardRing();
  // The entry the remainder belongs to will never be whole: it is given
  // up, and the open group's data is cut back to the entry's start before
  // anything else is appended or sealed (a failed cut is tried again on
  // every pass meanwhile).
  void AbandonPartialEntry();
  // The owed cut; false while it fails.
  [[nodiscard]] bool MakeOwedCut();
  // A server attaching after one that died inside a record marked it
  // abandoned (formats::RedoWriting): the ring is cut back to its last
  // whole entry, or, when part of the entry was taken, the group is, and
  // the ring then holds no byte of it; the byte goes back to idle. False
  // while the cut fails.
  [[nodiscard]] bool CutAbandonedEntry();
  [[nodiscard]] bool OpenNextGroup(int64_t low_stamp);
  // Whether the group at the current index may be claimed; a refusal is
  // counted, logged at the 100th and every 10000th, and raises the alarm.
  [[nodiscard]] bool ClaimAllowed();
  // Start-up recovery may still read the group at `index`: it holds
  // stamps above the recovery point (redo_save_gate.h), or the group after
  // it, which becomes the oldest once it is reused, starts more than one
  // stamp above the point. Start-up recovery takes such a gap for lost
  // entries and refuses to start, so the group waits for the point to
  // reach the next group's first entry.
  bool NeededByRecovery(int32_t index, const RedoGroupSlot& slot) const;
  // Free to be claimed now: not held, archived (or never filled) and past
  // the recovery point.
  bool Reusable(int32_t index, const RedoGroupSlot& slot) const;
  // The ring's figures for the server and the redo reader: the open fill's
  // number, size and start, whether the group after it is free (0), not
  // yet (1), or waited for (2); at a seal, the shortest and longest fill
  // times and the newest archived fill.
  void PublishOpenFigures(int32_t sequence, bool next_free);
  void PublishSealFigures(int32_t sequence);
  void LogRefusal(const RedoGroupSlot& slot) const;
  [[nodiscard]] bool WriteBatch(int32_t read, const RedoBatch& batch);
  [[nodiscard]] bool SyncAndPublish();
  // Seals the open group (archived while nothing archives) and publishes
  // the durable count; the next group to open is the following index.
  [[nodiscard]] bool Seal();
  void ReportFailure(const char* step, int error);
  void ClearFailure();
  // A sync failed: nothing more is counted durable in this run.
  void LoseDurability(const char* step, int error);
  // Sets the status block's alarm; kSyncFailed, once set, stays.
  void SetAlarm(formats::RedoAlarm alarm) const;

  RedoLogWriterParts parts_;
  formats::RingBounds bounds_;
  StandbyBufferList standby_;
  uint64_t taken_ = 0;
  uint64_t durable_ = 0;
  int32_t remainder_ = 0;
  int32_t remainder_entry_at_ = 0;  // the open group's offset of the entry the remainder belongs to
  bool cut_owed_ = false;           // the group's data must end at remainder_entry_at_
  int64_t end_stamp_ = 0;
  uint64_t group_start_ = 0;  // FILETIME the open group was begun
  int32_t current_index_ = 0;
  int32_t bad_rounds_ = 0;
  int32_t idle_rounds_ = 0;
  uint32_t refusals_ = 0;
  bool error_mode_ = false;
  bool failing_ = false;
  bool sync_lost_ = false;
  bool seal_pending_ = false;  // the open group is full, or a seal was asked
  // A taken flush request not yet met: it ends with a sync after a pass
  // that left nothing of what the ring held behind.
  bool flush_owed_ = false;
};

}  // namespace trelun::storage_service
