#pragma once
// The online redo log groups as files: Redo0.log ... RedoN-1.log in the
// redo folder, each created at the group size G with a fresh header and
// zeros, then filled in turn. One group at a time is open; its entries are
// appended at `written` (the header included), synced on demand, and the
// group is sealed by writing its final header and syncing.
//
// Failure rules: a failed append leaves `written` where it was (the same
// bytes go to the same place on the next try); a failed sync leaves the
// durable size where it was; a failed seal leaves the group open. So the
// figures this object gives never count a byte that is not on disk.
#include <array>
#include <mutex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/redo_log_header.h"
#include "storage_service/redo/redo_file_layer.h"

namespace trelun::storage_service {

// What the writer knows of one group.
struct RedoGroupSlot {
  formats::RedoGroupState state = formats::RedoGroupState::kUnused;
  uint8_t holders = 0;       // standby shippers reading the group
  int32_t sequence = 0;      // sequence number of the current fill
  int32_t durable_size = 0;  // bytes of the fill synced, header included
  int32_t sealed_size = 0;   // the header's size once sealed; 0 while open
  int32_t fill_seconds = 0;
  int64_t end_stamp = 0;     // the highest stamp of a sealed fill; 0 while open or unused
  int64_t start_stamp = 0;   // the lowest stamp of the fill's entries; 0 while none is known
};

struct RedoGroupSetup {
  std::string folder;        // the redo folder, ending in '/'
  uint16_t database_id = 0;
  int32_t group_count = 0;   // clamped with ClampRedoGroupCount
  int32_t group_size = 0;    // G, bytes
};

// "Redo<i>.log" in the folder.
std::string RedoGroupPath(const std::string& folder, int32_t index);

// How an appended batch lies over the entries.
struct RedoAppendShape {
  bool starts_at_head = true;  // its first byte is an entry's first byte
  int32_t tail_remainder = 0;  // bytes of its last entry that later batches bring
};

class RedoGroupFiles {
 public:
  RedoGroupFiles(RedoFileLayer& files, RedoGroupSetup setup);

  // Opens every group file; a missing one is created, one of another
  // database or version is reset (30001010). kOk, or the errno of a file
  // that could not be created (logged 30001011).
  [[nodiscard]] int32_t OpenAll(uint64_t now);
  // Every file gets a fresh header (a restored database starts its redo
  // anew); missing files are created. kOk or the errno (logged 30001001).
  [[nodiscard]] int32_t ResetAll(uint64_t now);

  // Opens group `index` for fill `sequence`: its header with state open
  // and the start stamp goes to offset 0; `written` becomes 50. The data
  // of the group ends at `written` whatever an earlier fill left after
  // it: an empty record head follows the data (the next append covers it).
  [[nodiscard]] int OpenGroup(int32_t index, int32_t sequence, int64_t start_stamp, uint64_t now);
  // Appends bytes at `written` in the open group: `first`, then `second`
  // (a batch that wraps round the ring's end), then the empty head;
  // `written` moves only when the bytes are written. A batch that starts
  // at an entry's head has that head's length word written last, after
  // everything else; a batch whose last entry is not all there first
  // clears the place that entry's end tag will take. A small batch is
  // written from the start of its page to the end of the page its end
  // mark lies in (zeros after the mark), so no write makes the kernel read
  // a page of the group back from disk first.
  [[nodiscard]] int Append(std::span<const std::byte> first, std::span<const std::byte> second = {},
                           RedoAppendShape shape = {});
  // Takes the open group's data back to end at `at` (between 50 and
  // `written`): the empty head goes there, so a scan ends there whatever
  // lies behind it, and the next append covers it. For the bytes of an
  // entry that will never be whole. EINVAL outside those bounds.
  [[nodiscard]] int CutBack(int32_t at);
  // Syncs the open group; its durable size becomes `written`.
  [[nodiscard]] int Sync();
  // Lowers the open group's start stamp (kept for its final header).
  void LowerStartStamp(int64_t stamp);
  // Writes the final header (state `final_state`, sealed or, with nothing
  // to archive, archived; size `written`; the end stamp) and syncs; the
  // group is then closed.
  [[nodiscard]] int Seal(int64_t end_stamp, formats::RedoGroupState final_state = formats::RedoGroupState::kSealed);

  bool group_open() const { return open_index_ >= 0; }
  int32_t open_index() const { return open_index_; }
  int32_t written() const { return written_; }
  const formats::RedoLogHeader& open_header() const { return header_; }
  // The slots are changed by the writer thread and, for the holder counts,
  // by the standby shippers; both change and read them of another thread
  // under this lock. The writer reads what only it changes without it.
  std::mutex& slots_mutex() const { return slots_mutex_; }
  const RedoGroupSlot& slot(int32_t index) const { return slots_[static_cast<size_t>(index)]; }
  RedoGroupSlot& slot(int32_t index) { return slots_[static_cast<size_t>(index)]; }
  // A copy taken under the lock.
  RedoGroupSlot SlotCopy(int32_t index) const;
  const RedoGroupSetup& setup() const { return setup_; }

 private:
  [[nodiscard]] int OpenOrCreate(int32_t index, bool* created);
  // The empty record head at `at` in the open group (none where it would
  // pass the group's end): 0 or the errno.
  [[nodiscard]] int WriteEndMark(uint64_t at);
  // The batch's bytes from `skip` on, then the end mark: a small batch
  // from one buffer in one write, a large one piece by piece.
  [[nodiscard]] int WriteStaged(std::span<const std::byte> first, std::span<const std::byte> second, size_t skip);
  // A small batch's write widened to whole pages of the file, the bytes
  // before it taken from the tail copy and zeros after its end mark: a
  // page the kernel dropped from its cache is then written without being
  // read first. False when the tail copy does not serve (nothing written).
  [[nodiscard]] bool StagedFromPageStart(std::span<const std::byte> first, std::span<const std::byte> second,
                                         size_t skip, int* rc);
  // Reads the page holding `end` of the open group into the tail copy (it
  // stays unknown when the read fails).
  void LoadTail(uint64_t end);
  [[nodiscard]] int WritePieces(std::span<const std::byte> first, std::span<const std::byte> second, size_t skip);
  // Zeros over the end tag's place of an entry ending `remainder` bytes
  // after `end`, as far as it lies at or after `end`.
  [[nodiscard]] int ClearEndTagPlace(uint64_t end, int32_t remainder);
  // The fresh header, then zeros up to G.
  [[nodiscard]] int WriteFreshFile(int32_t index, uint64_t now, bool fill);
  [[nodiscard]] int WriteHeader(int32_t index, const formats::RedoLogHeader& header);

  RedoFileLayer& files_;
  RedoGroupSetup setup_;
  mutable std::mutex slots_mutex_;
  std::array<RedoGroupSlot, formats::kMostRedoGroups> slots_{};
  std::vector<std::byte> zeros_;
  std::vector<std::byte> staged_;  // WriteStaged's buffer, made at its first use
  // The bytes of the open group's page holding `written`, as the file
  // holds them once the last append is done.
  std::vector<std::byte> tail_;
  uint64_t tail_page_ = 0;
  bool tail_known_ = false;
  formats::RedoLogHeader header_{};  // the open group's header as last written
  int32_t open_index_ = -1;
  int32_t written_ = 0;
};

}  // namespace trelun::storage_service
