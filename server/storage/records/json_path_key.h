#pragma once
// A key on a JSON path into the table's extra JSON column (key column 254):
// the descriptor's compiled path read into JSON key steps on the caller's
// stack, the record's document opened once, and the key value at the path.
// A path with an [ANY] step makes the key multi-valued: each element of the
// array there gives a key of its own. The descriptor is never written, so
// statements building keys of one index at the same time cannot disturb
// each other's paths.
#include <cstdint>

#include "core/encoding/log_field_value.h"
#include "core/json/json_key_path.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

class JsonPathKey {
 public:
  // The longest path a key descriptor holds.
  static constexpr int32_t kMaxSteps = 255;

  // Reads the index's path. kOk; kBadArgument for a key without a path;
  // kOutOfMemory when a name's written form needs room the pool lacks.
  [[nodiscard]] int32_t Open(const IndexInfo& index, CTrelunBufferPool& pool);

  // Opens the record's extra JSON document: kOk (none in the record, or a
  // table without the column, is no document); kFailed for a damaged
  // record or document.
  [[nodiscard]] int32_t Read(const ObjectColumns& table, RecordView record);

  bool MultiValued() const { return wildcard_ >= 0; }
  // Whether the opened path is `steps`: the same member names in their
  // written form and the same subscripts.
  bool Names(const JsonKeyStep* steps, int32_t count) const;
  // The elements of the array the wildcard step reads (0 without a
  // document, an array or a wildcard).
  int32_t Elements() const;
  // The key value at the path, at a wildcard reading element `element`:
  // NULL when the document holds no value of the key's type there.
  // kOk; kFailed for damaged document bytes; kOutOfMemory.
  [[nodiscard]] int32_t Value(int32_t element, ValueType type, CTrelunBufferPool& pool, ValueCell& out) const;

 private:
  // Left unset past count_: a key on an ordinary column never pays for it.
  JsonKeyStep steps_[kMaxSteps];
  int32_t count_ = 0;
  int32_t wildcard_ = -1;
  bool has_document_ = false;
  StoredJsonDocument document_;
};

}  // namespace trelun
