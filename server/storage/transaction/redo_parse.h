#pragma once
// CTrelunRedoParse: reads the online redo groups from inside the server.
// Init positions the reading on the first entry stamped above a given
// stamp (visiting the groups oldest first, from the one after the open
// group round to the open group); ReadNextEntry hands out the entries that
// follow, group after group, up to the end of the valid data (the scan rule
// every redo reader shares); the loads sort them into lists.
//
// Loads: every data entry is copied into a data list, every control record
// other than a cancel or a partial rollback into a control list, and
//   - a statement cancel (kind 14, number m) takes back that statement's
//     entry, or waits as a pending cancel until the entry is read;
//   - a partial rollback (kind 12, number m > 0) takes back every entry of
//     its transaction numbered m or above;
// whatever sub-kind they carry. Pending cancels are tried again at the end
// of every load.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/redo_log_header.h"
#include "core/messages/log_entries.h"
#include "formats/system_file_image.h"
#include "server/storage/transaction/redo_entry_lists.h"
#include "server/storage/transaction/redo_group_source.h"

namespace trelun {

// Results besides 0 and 3 (memory).
inline constexpr int32_t kRedoReadFailed = 5019;
// Log codes.
inline constexpr int32_t kRedoStampTooOld = kLogGivenTimestampEarlierFirstLogFile.code;

// What the reader needs of the system file.
struct RedoReadSetup {
  int32_t group_count = 0;    // N
  int32_t group_size = 0;     // G
  uint16_t database_id = 0;
  uint8_t open_group = 0;     // the group being written
  int64_t checkpoint_stamp = 0;
};

// From the system file's header and parameters 20 and 21: 0, 4 without a
// valid image, 25 when the figures cannot describe a redo ring.
[[nodiscard]] int32_t ReadRedoReadSetup(const SystemFileImage& image, RedoReadSetup* setup);

// Buffer sizes.
inline constexpr uint32_t kRedoReadBufferSize = 4u << 20;
inline constexpr uint32_t kRedoReadBufferGrain = 1024;

class CTrelunRedoParse {
 public:
  CTrelunRedoParse(const RedoReadSetup& setup, RedoGroupSource& source);
  ~CTrelunRedoParse();
  CTrelunRedoParse(const CTrelunRedoParse&) = delete;
  CTrelunRedoParse& operator=(const CTrelunRedoParse&) = delete;

  // The start stamp of the oldest online group; `fallback` when the open
  // group is the only one used and carries none; 0 on a failure.
  // `first_fill`, when given, says whether that group is the first fill the
  // system file ever had (the log then holds every entry ever written).
  int64_t GetFirstTimestamp(int64_t fallback, bool* first_fill = nullptr);
  // 1: positioned on the first entry stamped above `stamp`, or nothing to
  // read; 0: an error, logged (130002010 for a stamp older than the oldest
  // online group).
  [[nodiscard]] int32_t Init(int64_t stamp);
  // The next entry, whole (its end tag included), valid until the next
  // call; empty at the end.
  std::span<const uint8_t> ReadNextEntry();

  // Entries stamped at or above `stamp` go to data list 1 and control list
  // A, older ones to data list 2 and control list B. 0, kRedoReadFailed
  // when Init fails, 3 out of memory.
  [[nodiscard]] int32_t LoadEntries(int64_t stamp);
  // The entries from `stamp` on, up to the end stamp of LoadEntries, into
  // data list 3 and control list C: 0, kRedoReadFailed or 3.
  [[nodiscard]] int32_t LoadRange(int64_t stamp);
  // Set before a load: reading ends at the control record with this stamp.
  void set_stop_stamp(int64_t stamp) { stop_stamp_ = stamp; }
  void Close();

  const RedoEntryList& data_list(int n) const { return data_[n - 1]; }
  const std::vector<RedoControlEntry>& control_list(int n) const { return control_[n - 1]; }
  const std::vector<RedoPendingCancel>& pending_cancels() const { return pending_; }
  uint32_t buffer_capacity() const { return capacity_; }

 private:
  enum class Visit { kGoOn, kPositioned, kNothing, kFailed };

  int OpenWithTries(int32_t index);
  bool ReadHeader(formats::RedoLogHeader* header);
  // After a restart the writer names the group it fills next; until that
  // group is opened it still holds a fill of the ring's previous round,
  // and the newest data lies in the group before it, which is then taken
  // as the log's last group (and the named one as its oldest). Once.
  void SettleLastGroup();
  Visit VisitGroup(int32_t index, int64_t stamp, bool* first_seen);
  Visit FindAbove(int32_t index, const formats::RedoLogHeader& header, int64_t stamp);
  // End of the group's valid data by the shared scan rule; -1 when it
  // cannot be read or a sealed group is not whole up to its size.
  int64_t ValidEnd(const formats::RedoLogHeader& header);
  bool MoveToNextGroup();
  bool Refill();
  // Marks the reading failed (the load reports kRedoReadFailed); false.
  bool Fail();
  // Closes the group being read and frees the read buffer.
  void CloseReading();
  // Sorts one entry: cancels and partial rollbacks act on every data list;
  // other entries are copied into `data` or `control` (null: not kept).
  // 0 or 3; *stop when the stop stamp was met.
  [[nodiscard]] int32_t Sort(std::span<const uint8_t> entry, RedoEntryList* data,
                             std::vector<RedoControlEntry>* control, bool* stop);
  [[nodiscard]] static int32_t AddControl(std::vector<RedoControlEntry>& control, const RedoControlEntry& entry);
  bool Cancel(int64_t stamp, uint16_t number);
  void ApplyPending();
  [[nodiscard]] int32_t FinishLoad(int32_t rc);

  RedoReadSetup setup_;
  bool last_group_settled_ = false;
  RedoGroupSource& source_;
  bool file_open_ = false;
  int32_t group_ = 0;
  uint8_t state_ = 0;
  int64_t offset_ = 0;          // file offset of the next entry to return
  int64_t end_ = 0;             // end of the valid data of the group being read
  int64_t requested_ = 0;
  int64_t end_stamp_ = 0;
  int64_t stop_stamp_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t capacity_ = 0;
  uint32_t filled_ = 0;
  uint32_t position_ = 0;
  int64_t buffer_offset_ = 0;
  RedoEntryList data_[3];
  std::vector<RedoControlEntry> control_[3];
  std::vector<RedoPendingCancel> pending_;
  bool read_failed_ = false;
  uint64_t sequence_ = 0;       // entries sorted so far, in reading order
};

}  // namespace trelun
