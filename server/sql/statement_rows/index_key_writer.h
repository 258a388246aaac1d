#pragma once
// The index key writer over the index files: a step's key is built from
// the row image the step names (key columns read from the stored record,
// text prefixes cut to the key's length in characters) and inserted into,
// deleted from or taken back out of the index's file.
#include <cstdint>
#include <optional>
#include <vector>

#include "server/storage/index/base_index_file.h"
#include "server/storage/index/index_search_state.h"
#include "core/encoding/log_field_value.h"
#include "server/storage/records/json_path_key.h"
#include "server/storage/records/stored_record_layout.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

// The key of `index` from the table's `record` into state's parts (the
// operation's other fields are left alone). kOk; the column reader's code
// for a record that cannot be read; kUnderDevelopment for a key on a JSON
// path, which RecordIndexKeys builds.
[[nodiscard]] int32_t BuildIndexKey(const ObjectColumns& table, const IndexInfo& index, RecordView record,
                                    IndexSearchState& state);

// Whether the record's values of the index's CHAR key columns fit their
// columns' declared characters (a terminating NUL not counted), checked
// by a build before its keys: kOk, kInvalidStringLength for a longer
// value (stored bytes no statement writes, a key would hold them), or the
// column reader's code. The whole value counts, also under a prefix key.
[[nodiscard]] int32_t CheckCharKeyLengths(const ObjectColumns& table, const IndexInfo& index, RecordView record,
                                          CTrelunBufferPool& pool);

// The keys one record gives one index: one key, or for a key on a JSON
// path with an [ANY] step one key per element of the array there. Texts a
// key takes that are not the record's own bytes (a JSON string with an
// escape) are copied into the pool, which must outlive the keys.
class RecordIndexKeys {
 public:
  RecordIndexKeys(const ObjectColumns& table, const IndexInfo& index, RecordView record, CTrelunBufferPool& pool)
      : table_(table), index_(index), record_(record), pool_(pool) {}

  // Reads the index's path and the record's document when the key has a
  // path. kOk; kBadArgument for a key without a path; kFailed for a
  // damaged document; kOutOfMemory.
  [[nodiscard]] int32_t Open();
  bool MultiValued() const { return path_.has_value() && path_->MultiValued(); }
  // The keys the record gives: 1, or a multi-valued key's elements.
  int32_t Count() const { return count_; }
  // Key `key` (0 .. Count()-1) into state's parts. *kept is false for an
  // element of a multi-valued key that gives no key (NULL, or a value of
  // another type than the key's). kOk or the readers' codes.
  [[nodiscard]] int32_t Build(int32_t key, IndexSearchState& state, bool* kept);

 private:
  ObjectColumns table_;  // a copy: callers pass the columns of a descriptor as a temporary
  const IndexInfo& index_;
  RecordView record_;
  CTrelunBufferPool& pool_;
  std::optional<JsonPathKey> path_;
  int32_t count_ = 1;
  // Of a multi-valued key, the elements an earlier element's equal value
  // already gives the row's key: one key per distinct value (null: none).
  uint8_t* repeats_ = nullptr;
  [[nodiscard]] int32_t MarkRepeats();
};

// The keys `record` gives `index` that can meet another row's, appended to
// `keys`: each key without a NULL part (of a multi-valued key, each
// distinct element of the key's type). Texts that are not the record's own
// bytes are copied into `pool`; the record and the pool must outlive the
// keys. kOk or RecordIndexKeys' codes.
[[nodiscard]] int32_t AppendUniqueKeys(const ObjectColumns& table, const IndexInfo& index, RecordView record,
                                       CTrelunBufferPool& pool, std::vector<IndexSearchState>& keys);

// Whether two records give an index the same keys, in the same order.
[[nodiscard]] int32_t SameRecordKeys(const ObjectColumns& table, const IndexInfo& index, RecordView a, RecordView b,
                                     bool* same);

// Whether two keys of one index are the same byte for byte (NULL parts
// equal only to NULL): a key equal only under the collation still holds
// the old text.
bool SameIndexKey(const IndexSearchState& a, const IndexSearchState& b);

// The refused key and its index, as the client's message names them, into
// the context's message text.
void NameDuplicateKey(const CExecuteContext& context, const IndexInfo& index, const IndexSearchState& state);

// The index files' view of a statement: its session, stamp and the
// session's list of changed blocks.
IndexFileContext IndexFileContextOf(const CExecuteContext& context);

// The index's file: a cached index file keeps its own class behind the
// descriptor's pointer, the other kinds their base. Null when none is open.
CBaseIndexFile* IndexFileOf(const IndexInfo& index);

// The key of `index` built from a record image of the context's current
// table, for the row `data_id`, handed to the index's file without a
// uniqueness check: kOk, kKeyNotFound for a removal of a key the index
// does not hold, or the file's code.
[[nodiscard]] int32_t ApplyRecordKey(const CExecuteContext& context, const IndexInfo& index, RecordView record,
                                     uint64_t data_id, KeyOperation operation);

class CIndexKeyWriter : public IIndexKeyWriter {
 public:
  [[nodiscard]] int32_t ApplyKey(CExecuteContext& context, uint8_t* table_node,
                                 const IndexKeyRequest& request) override;

 protected:
  // The index files' view of the statement: its session, stamp and the
  // session's list of changed blocks.
  virtual IndexFileContext IndexContextFor(const CExecuteContext& context);
};

}  // namespace trelun
