#pragma once
// The record writes of one account or grant statement, kept undoable until
// the statement commits. Writes change the record bytes and block heads
// only; nothing is stamped before Commit, so a statement that fails after
// some writes leaves the blocks and the change stamps of its kinds exactly
// as they were.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/system_file_image.h"

namespace trelun {

class SystemBlocks;

// SystemBlocks::GetSystemFreeBlock for a kind of the account statements,
// keeping the kind's change stamp: the allocation rule zeroes it on every
// call, and a statement that takes space and then fails must leave it as
// it was (a new block's own stamp still raises it).
[[nodiscard]] int32_t GetFreeBlockKeepingStamp(SystemBlocks& blocks, int64_t stamp, OBJECTID kind, int32_t bytes,
                                               SystemBlockRef* block);

class RecordJournal {
 public:
  // `image` is the file the blocks belong to (null in tests of blocks
  // alone).
  explicit RecordJournal(const SystemFileImage* image) : image_(image) {}
  ~RecordJournal();  // undoes what was not committed
  RecordJournal(const RecordJournal&) = delete;
  RecordJournal& operator=(const RecordJournal&) = delete;

  // Appends `record` (the block's record size) after the block's fixed
  // records, its first four bytes replaced by `number`; the block's next
  // record number becomes number + 1. kSystemFileNoSpace when the block has
  // no room, kBlockStructureDamaged for a damaged head or another record
  // size, kOutOfMemory when the journal cannot grow (nothing written).
  [[nodiscard]] int32_t Append(uint8_t* block, std::span<const uint8_t> record, uint32_t number,
                               int32_t* offset = nullptr);
  // Overwrites bytes inside a block; kOutOfMemory as above.
  [[nodiscard]] int32_t Rewrite(uint8_t* block, uint8_t* at, const void* bytes, size_t length);
  // Blocks whose deleted records compaction removes at Commit.
  [[nodiscard]] int32_t CompactAtCommit(uint8_t* block);

  // Stamps every block written, then compacts the marked ones; a failed
  // compaction is logged (the deleted records then stay marked).
  void Commit(SystemBlocks& blocks, int64_t stamp);
  // Restores every write, newest first. The blocks are marked for the
  // next save (unstamped): a save that ran meanwhile may have taken the
  // bytes now undone.
  void Undo();
  bool empty() const { return saved_.empty(); }

 private:
  struct Saved {
    uint8_t* block;
    uint8_t* at;
    std::vector<uint8_t> bytes;
  };
  [[nodiscard]] int32_t Save(uint8_t* block, uint8_t* at, size_t length);
  [[nodiscard]] int32_t Remember(std::vector<uint8_t*>* blocks, uint8_t* block);

  const SystemFileImage* image_;
  std::vector<Saved> saved_;
  std::vector<uint8_t*> written_;
  std::vector<uint8_t*> compact_;
};

}  // namespace trelun
