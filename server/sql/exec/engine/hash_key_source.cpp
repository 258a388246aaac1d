/*
 * Open picks one of two ways to read for the whole step: hash lookups when the ranges all pass
 * IsKeyLookup, otherwise the table's scan. Lookups gather their data ids up front in rows_, which
 * Next then walks; in the other case Next passes the scan's rows and its end on. Open calls Close
 * first, so a source can be opened again and starts from no rows.
 */
#include "server/sql/exec/engine/hash_key_source.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/values/cell/text_order_of.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/key_conditions.h"
#include "server/storage/index/memory_hash_file.h"

namespace trelun {

bool HashKeySource::IsKeyLookup(const KeyScanRange& range) const {
  if (range.list.count != 1 || range.list.items[0].kind != kKindEqual) return false;
  const ValueType type = range.list.items[0].low.type;
  // NULL equals no key: the scan finds no row either.
  if (type == ValueType::Null) return true;
  // The value's type must fit the kind of key: the integer 5 against a character key goes to the
  // scan, as no conversion is made here.
  if (IsHashIntKind(index_.m_nIndexType)) return type == ValueType::Int || type == ValueType::Bigint;
  return IsHashCharKind(index_.m_nIndexType) && type == ValueType::Varchar;
}

int32_t HashKeySource::Open() {
  Close();
  end_ = false;
  if (int32_t code = builder_.Build(first_record_, ranges_); code != kOk) return code;
  // One unsuitable range sends the others to the scan too, before any lookup has been made.
  for (const KeyScanRange& range : ranges_) {
    if (!IsKeyLookup(range)) {
      scanning_ = true;
      return scan_.Open();
    }
  }
  IndexSearchState request;
  request.index = &index_;
  request.index_id = static_cast<uint32_t>(index_.m_nIndexID);
  request.key_kind = index_.m_nIndexType;
  request.part_count = 1;
  for (const KeyScanRange& range : ranges_) {
    ValueCell key = range.list.items[0].low;
    if (key.type == ValueType::Null) continue;
    // The keys were hashed and compared under the column's collation.
    if (key.type == ValueType::Varchar) key.collation = CollationByteOf(static_cast<TextOrder>(index_.m_bKeyBinary[0]));
    request.parts[0].low = key;
    request.parts[0].high = key;
    if (int32_t code = file_.FindKey(context_, request, &found_); code != kOk) return code;
    rows_.insert(rows_.end(), found_.begin(), found_.end());
  }
  // An IN list's values may name one row twice (its old and new key).
  if (ranges_.size() > 1) {
    // unique drops only neighbours, so the sort comes first: ids 7, 3, 7 become 3, 7.
    std::sort(rows_.begin(), rows_.end());
    rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
  }
  return kOk;
}

int32_t HashKeySource::Next(SourceRow& row) {
  row = SourceRow{};
  if (scanning_) {
    const int32_t code = scan_.Next(row);
    end_ = scan_.IsEnd();
    return code;
  }
  // The end is told by the call after the last row, with row left empty.
  if (next_ >= rows_.size()) {
    end_ = true;
    return kOk;
  }
  row.id = rows_[next_++];
  return kOk;
}

void HashKeySource::Close() {
  if (scanning_) scan_.Close();
  scanning_ = false;
  rows_.clear();
  next_ = 0;
  end_ = true;
}

}  // namespace trelun
