#pragma once
// Rows of a memory data file read by data id through its row blocks: the
// block that holds the data id reads the version the statement sees (a
// row that moved is followed to where it went). One read request is kept,
// so its buffer is reused from row to row.
#include "server/sql/evaluator/record_source.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/row_versions.h"

namespace trelun {

class BlockRecordSource final : public IRecordSource {
 public:
  // `context` names the file (context.file) and the statement's snapshot.
  explicit BlockRecordSource(const BlockContext& context) : context_(context) {}

  // kOk; 4 without a file; 1016 when no block of the file holds the data
  // id; the block read's codes.
  [[nodiscard]] int32_t ReadRecord(RecordFetch& fetch) override;

 private:
  BlockContext context_;
  RowReadRequest request_;
};

}  // namespace trelun
