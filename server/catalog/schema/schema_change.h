#pragma once
// The frame a schema statement's record writes go through: every write is
// journaled; Save stamps the blocks and kinds written with the statement's
// change stamp and makes them durable with the forced system-file save
// before the statement answers. A failed save (or a statement that ends
// without saving) puts every byte back and saves that, so the file on disk
// and in memory is what it was before the statement.
#include <cstdint>
#include <span>
#include <vector>

#include "formats/system_file.h"
#include "server/catalog/schema/create_table.h"
#include "server/system/accounts/record_journal.h"

namespace trelun {

class SchemaChange {
 public:
  SchemaChange(const SchemaServices& services, int64_t stamp);
  ~SchemaChange();
  SchemaChange(const SchemaChange&) = delete;
  SchemaChange& operator=(const SchemaChange&) = delete;

  // Overwrites bytes inside a block: kOk or kOutOfMemory (nothing written).
  [[nodiscard]] int32_t Rewrite(uint8_t* block, uint8_t* at, const void* bytes, size_t length);
  // Marks the fixed record at `offset` of `block` deleted as its kind
  // says; blocks of kinds that compaction cleans are compacted once saved.
  [[nodiscard]] int32_t MarkDeleted(uint8_t* block, int32_t offset);
  // The same for the record a DataID names.
  [[nodiscard]] int32_t MarkDeletedAt(uint64_t data_id);
  // Appends a record through the journal (RecordJournal::Append).
  [[nodiscard]] int32_t Append(uint8_t* block, std::span<const uint8_t> record, uint32_t number);
  // Places bytes in the block's variable area (PlaceVariableBytes).
  [[nodiscard]] int32_t PlaceVariable(uint8_t* block, const std::vector<uint8_t>& bytes, int32_t* at);
  bool empty() const { return blocks_.empty(); }

  // Stamps and saves: kOk once durable; else the save's failure, with the
  // writes undone, or kept for the next save when `keep_on_failure` (a
  // change whose storage is already gone cannot be taken back).
  [[nodiscard]] int32_t Save(bool keep_on_failure = false);
  // Undoes what was not saved (the destructor calls it).
  void Undo();

 private:
  void Note(uint8_t* block);

  const SchemaServices& services_;
  int64_t stamp_;
  RecordJournal journal_;
  std::vector<uint8_t*> blocks_;
  bool done_ = false;
};

}  // namespace trelun
