#pragma once
// The rows of a memory table found through one of its hash indexes: each
// key range of the access plan that is an equality on the key column (an
// IN list gives one per value) is looked up in the hash index, and the
// data ids of every equal key are handed out once each, whatever the
// order. A key its row lost is still named while a snapshot may see the
// row as it was: the query driver reads each row in the version the
// statement's snapshot sees and checks it against the whole condition,
// so a row that does not hold the key is passed over there. Ranges a hash
// index cannot answer (comparisons, IS NULL, a bound of another type) are
// read by the table's full scan instead.
#include <cstdint>
#include <vector>

#include "server/sql/exec/index_range_source.h"
#include "server/sql/exec/key_range_builder.h"
#include "server/sql/exec/row_iterator.h"
#include "server/storage/index/base_index_file.h"

namespace trelun {

class CMemoryHashFile;
struct IndexInfo;

class HashKeySource final : public RowIterator {
 public:
  // `scan` is the step's full scan, for ranges the index cannot answer.
  HashKeySource(CMemoryHashFile& file, IndexInfo& index, const IndexFileContext& context, ExprEvaluator& evaluator,
                uint32_t first_record, const uint16_t* prefix_chars, RowIterator& scan)
      : file_(file),
        index_(index),
        context_(context),
        builder_(evaluator, prefix_chars),
        first_record_(first_record),
        scan_(scan) {}

  // Builds the ranges anew and looks each key up: kOk, the builder's
  // codes, or the index file's.
  [[nodiscard]] int32_t Open() override;
  [[nodiscard]] int32_t Next(SourceRow& row) override;
  void Close() override;

 private:
  // Whether the range is one key value the index can look up.
  bool IsKeyLookup(const KeyScanRange& range) const;

  CMemoryHashFile& file_;
  IndexInfo& index_;
  IndexFileContext context_;
  KeyRangeBuilder builder_;
  uint32_t first_record_;
  RowIterator& scan_;
  std::vector<KeyScanRange> ranges_;
  std::vector<DataID> rows_;   // of every range, each once
  std::vector<DataID> found_;  // of one lookup
  size_t next_ = 0;
  bool scanning_ = false;
};

}  // namespace trelun
