#pragma once
// What a load of the online redo gives its caller: copies of the data
// entries (statement records) in file order, the control records
// (commit, rollback, the other transaction marks) in file order, and the
// statement cancels whose data entry has not been read yet.
//
// The copies of a list share one byte arena; an entry taken back by a
// cancel or a partial rollback is only marked, so loading allocates nothing
// per entry beyond the arena's growth.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trelun {

// Kinds of control records.
inline constexpr uint8_t kRedoKindCommit = 11;
inline constexpr uint8_t kRedoKindRollback = 12;
inline constexpr uint8_t kRedoKindStatementCancel = 14;
inline constexpr uint8_t kRedoFirstControlKind = 10;
inline constexpr uint8_t kRedoLastControlKind = 14;

struct RedoDataEntry {
  uint64_t offset = 0;    // of its copy in the arena
  uint32_t length = 0;    // the whole entry, end tag included
  int64_t stamp = 0;      // its transaction's stamp
  uint16_t number = 0;    // its statement number in the transaction
  bool removed = false;   // taken back by a cancel or a partial rollback
  uint64_t sequence = 0;  // its place in the reading, over every list of a load
};

struct RedoControlEntry {
  uint8_t kind = 0;
  uint8_t mode = 0;       // the record's sub-kind byte
  uint16_t number = 0;    // a rollback's savepoint number, 0 for the whole transaction
  uint16_t value = 0;     // the record's second value (a statement's result, half a table mark's object)
  int64_t stamp = 0;
  uint64_t sequence = 0;  // its place in the reading, over every list of a load
};

struct RedoPendingCancel {
  int64_t stamp = 0;
  uint16_t number = 0;
};

class RedoEntryList {
 public:
  // Copies the entry: 0, or 3 when memory cannot be had (the list keeps
  // what it holds).
  [[nodiscard]] int32_t Add(std::span<const uint8_t> entry, int64_t stamp, uint16_t number, uint64_t sequence);
  // Takes back the newest live entry of `stamp` numbered `number`; false
  // when the list holds none.
  bool RemoveStatement(int64_t stamp, uint16_t number);
  // Takes back every live entry of `stamp` numbered `first` or above (a
  // rollback to a savepoint); the number of entries taken back.
  size_t RemoveFrom(int64_t stamp, uint16_t first);

  const std::vector<RedoDataEntry>& entries() const { return entries_; }
  std::span<const uint8_t> bytes(const RedoDataEntry& entry) const {
    return {arena_.data() + entry.offset, entry.length};
  }
  // Entries not taken back.
  size_t live() const { return entries_.size() - removed_; }
  void Clear();

 private:
  std::vector<uint8_t> arena_;
  std::vector<RedoDataEntry> entries_;
  size_t removed_ = 0;
};

}  // namespace trelun
