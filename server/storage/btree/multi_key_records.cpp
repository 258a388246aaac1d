#include "server/storage/btree/multi_key_records.h"

#include <algorithm>
#include <cstring>

#include "core/collation/collation.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun {
namespace {

constexpr const char* kReclaimName = "ClearRecycleLink";

bool IsCharacterStart(uint8_t byte) { return (byte & 0xC0) != 0x80; }

bool IsText(uint8_t type) {
  return !MetaKeyColumnIsNull(type) && MetaKeyFixedWidth(type) == 0 && type != kMetaKeyDecimalType;
}

int32_t HeadSize(MultiKeyForm form) {
  return form == MultiKeyForm::kMultiKey ? static_cast<int32_t>(sizeof(MultiKeyHead))
                                         : static_cast<int32_t>(sizeof(CommonStringHead));
}

// Where the values begin behind the head.
int32_t ValuesStart(MultiKeyForm form, int32_t count) {
  if (form == MultiKeyForm::kMultiKey) return static_cast<int32_t>(sizeof(MultiKeyHead));
  return count >= 5 ? 2 * count + 24 : 32;
}

int32_t LoadInt32(const uint8_t* at) {
  int32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

int32_t SizeOfRecord(MultiKeyForm form, const uint8_t* head) {
  return LoadInt32(head + (form == MultiKeyForm::kMultiKey ? offsetof(MultiKeyHead, Size) : 0));
}

int32_t TextRegionOf(MultiKeyForm form, const uint8_t* head) {
  return LoadInt32(head + (form == MultiKeyForm::kMultiKey ? offsetof(MultiKeyHead, TextRegion)
                                                           : offsetof(CommonStringHead, TextRegion)));
}

size_t StampOffset(MultiKeyForm form) {
  return form == MultiKeyForm::kMultiKey ? offsetof(MultiKeyHead, Stamp) : offsetof(CommonStringHead, Stamp);
}

// The bytes a text column keeps within the multi-key record's budget, and
// what the budget has left after it.
int32_t FitTextToBudget(const uint8_t* text, int32_t length, int32_t* budget) {
  *budget -= 16;
  int32_t cost = 0;
  int32_t kept = length;
  for (int32_t i = 0; i < length; ++i) {
    const int32_t step = IsCharacterStart(text[i]) ? 2 : 1;
    if (cost + step >= *budget) {
      kept = i;
      while (kept > 0 && !IsCharacterStart(text[kept])) --kept;
      break;
    }
    cost += step;
  }
  int32_t kept_cost = 0;
  for (int32_t i = 0; i < kept; ++i) kept_cost += IsCharacterStart(text[i]) ? 2 : 1;
  *budget = std::max(*budget - kept_cost, 0) - 1 - kept;
  return kept;
}

// The value bytes column `column` takes in the record.
int32_t ValueBytes(MultiKeyForm form, const MetaKeyColumn& column) {
  if (!IsText(column.type)) return MetaKeyValueBytes(column);
  return form == MultiKeyForm::kMultiKey ? 2 * column.length + 3 : column.length + 1;
}

// A multi-key text value: its length + 1, the bytes, a zero, and the
// character starts ordered by their suffixes.
void WriteSuffixTable(uint8_t* out, const MetaKeyColumn& column, SuffixOrder order) {
  const int32_t length = column.length;
  out[0] = static_cast<uint8_t>(length + 1);
  if (length > 0) std::memcpy(out + 1, column.bytes, static_cast<size_t>(length));
  out[1 + length] = 0;
  out[2 + length] = static_cast<uint8_t>(SortSuffixPositions(column.bytes, length, out + 2 + length + 1, order));
}

void LogFailedRemoval(LogEntry entry, int32_t rc) { Trace(kReclaimName, entry, rc); }

}  // namespace

int CollationSuffixOrder(const uint8_t* a, int32_t a_length, const uint8_t* b, int32_t b_length) {
  return CharCompare(reinterpret_cast<const char*>(a), a_length, reinterpret_cast<const char*>(b), b_length, false,
                     0);
}

int32_t SortSuffixPositions(const uint8_t* text, int32_t length, uint8_t* positions, SuffixOrder order) {
  int32_t m = 0;
  for (int32_t i = 0; i < length && i <= 0xFF; ++i) {
    if (IsCharacterStart(text[i])) positions[m++] = static_cast<uint8_t>(i);
  }
  const SuffixOrder compare = order != nullptr ? order : CollationSuffixOrder;
  // Stable: equal suffixes keep their positions' order.
  std::stable_sort(positions, positions + m, [&](uint8_t a, uint8_t b) {
    return compare(text + a, length - a, text + b, length - b) < 0;
  });
  return m;
}

int32_t CutKeyText(const uint8_t* text, int32_t length) {
  if (length + 1 <= kMultiKeyTextCut) return length;
  int32_t cut = kMultiKeyTextCut;
  while (cut > 0 && cut < length && !IsCharacterStart(text[cut])) --cut;
  return cut;
}

int64_t PrepareMultiKey(MultiKeyForm form, MetaKeyColumn* columns, int32_t count) {
  if (count < 1 || count > kMultiKeyMostColumns || columns[0].length < 0) return -1;
  columns[0].length = CutKeyText(columns[0].bytes, columns[0].length);
  int32_t budget = kMultiKeyValueBudget;
  for (int32_t k = 1; k < count; ++k) {
    if (!MetaKeyColumnIsNull(columns[k].type)) budget -= MetaKeyFixedWidth(columns[k].type);
  }
  int64_t values = 0;
  for (int32_t k = 1; k < count; ++k) {
    if (columns[k].length < 0) return -1;
    if (form == MultiKeyForm::kMultiKey && IsText(columns[k].type)) {
      columns[k].length = FitTextToBudget(columns[k].bytes, columns[k].length, &budget);
    }
    values += ValueBytes(form, columns[k]);
  }
  const int64_t region = SuffixTextRegion(columns[0].length + 1);
  int64_t size = (region + ValuesStart(form, count) + values) / 8 * 8 + 8;
  if (form == MultiKeyForm::kCommonString && (size & 0xFF) == 0) size += 8;
  return std::max<int64_t>(size, kMetaKeySmallestPiece);
}

int32_t WriteMultiKey(MultiKeyForm form, uint8_t* block, int32_t start, int32_t end, int32_t at, int32_t size,
                      const MetaKeyColumn* columns, int32_t count, int64_t stamp, SuffixOrder order) {
  if (count < 1 || count > kMultiKeyMostColumns || at < start || at % 8 != 0 || size < kMetaKeySmallestPiece ||
      static_cast<int64_t>(at) + size > end) {
    return kInternalDataIncorrect;
  }
  const int32_t length = columns[0].length;
  if (length < 0 || (length > 0 && columns[0].bytes == nullptr)) return kInternalDataIncorrect;
  if (length > 0 && std::memchr(columns[0].bytes, 0, static_cast<size_t>(length)) != nullptr) return kBadArgument;
  const int32_t limit = at + size;
  const int32_t region = SuffixTextRegion(length + 1);
  const int32_t head = at + region;
  if (head + ValuesStart(form, count) > limit) return kInternalDataIncorrect;
  std::memset(block + at, 0, static_cast<size_t>(size));
  if (length > 0) std::memcpy(block + at + 1, columns[0].bytes, static_cast<size_t>(length));
  uint8_t* h = block + head;
  if (form == MultiKeyForm::kMultiKey) {
    std::memcpy(h + offsetof(MultiKeyHead, Size), &size, sizeof size);
    std::memcpy(h + offsetof(MultiKeyHead, TextRegion), &region, sizeof region);
  } else {
    std::memcpy(h + offsetof(CommonStringHead, Size), &size, sizeof size);
    std::memcpy(h + offsetof(CommonStringHead, TextRegion), &region, sizeof region);
  }
  std::memcpy(h + StampOffset(form), &stamp, sizeof stamp);
  int32_t place = head + ValuesStart(form, count);
  for (int32_t k = 1; k < count; ++k) {
    const MetaKeyColumn& column = columns[k];
    if (MetaKeyColumnIsNull(column.type)) continue;
    const int32_t bytes = ValueBytes(form, column);
    const int32_t offset = place - head;
    if (bytes < 0 || place + bytes > limit || (form == MultiKeyForm::kMultiKey && offset > 0xFF)) {
      return kInternalDataIncorrect;
    }
    if (IsText(column.type) && form == MultiKeyForm::kMultiKey) {
      WriteSuffixTable(block + place, column, order);
    } else if (IsText(column.type)) {
      if (column.length > 0) std::memcpy(block + place, column.bytes, static_cast<size_t>(column.length));
    } else {
      if (column.bytes == nullptr) return kInternalDataIncorrect;
      std::memcpy(block + place, column.bytes, static_cast<size_t>(bytes));
    }
    if (form == MultiKeyForm::kMultiKey) {
      h[k - 1] = static_cast<uint8_t>(offset);
    } else {
      const auto stored = static_cast<uint16_t>(offset);
      std::memcpy(h + sizeof(CommonStringHead) + 2 * (k - 1), &stored, sizeof stored);
    }
    place += bytes;
  }
  return kOk;
}

int32_t FindMultiKeyRecord(MultiKeyForm form, const uint8_t* block, int32_t start, int32_t end, int32_t key_offset,
                           int32_t* record, int32_t* head) {
  *record = 0;
  *head = 0;
  if (start < 0 || key_offset <= start || key_offset >= end) return kInternalDataIncorrect;
  const int32_t zero = TextRegionEnd(block, end, key_offset);
  const int32_t found = zero + 1;
  if (zero < 0 || found + HeadSize(form) > end) return kInternalDataIncorrect;
  const int64_t region = TextRegionOf(form, block + found);
  const int64_t begins = found - region;
  if (region < 4 || begins < start || begins >= key_offset || begins % 8 != 0) return kInternalDataIncorrect;
  *record = static_cast<int32_t>(begins);
  *head = found;
  return kOk;
}

int32_t ReadMultiKeyColumn(MultiKeyForm form, const uint8_t* block, int32_t end, int32_t head, const uint8_t* types,
                           int32_t count, int32_t column, MetaKeyColumn* value) {
  *value = MetaKeyColumn{};
  if (column < 1 || column >= count || head + HeadSize(form) > end) return kInternalDataIncorrect;
  const int64_t record = head - TextRegionOf(form, block + head);
  const int64_t limit = record + SizeOfRecord(form, block + head);
  if (limit > end || limit < head + ValuesStart(form, count)) return kInternalDataIncorrect;
  int32_t offset = 0;
  if (form == MultiKeyForm::kMultiKey) {
    offset = block[head + column - 1];
  } else {
    uint16_t stored = 0;
    std::memcpy(&stored, block + head + sizeof(CommonStringHead) + 2 * (column - 1), sizeof stored);
    offset = stored;
  }
  if (offset == 0 || MetaKeyColumnIsNull(types[column])) return kOk;
  const int64_t place = head + offset;
  if (place >= limit) return kInternalDataIncorrect;
  value->type = types[column];
  if (const int32_t rc = ReadNonTextValue(block, place, limit, value); rc != kMetaKeyTextValue) return rc;
  if (form == MultiKeyForm::kMultiKey) {
    const int32_t stored = block[place];
    if (stored == 0 || place + 1 + stored > limit) return kInternalDataIncorrect;
    value->bytes = block + place + 1;
    value->length = stored - 1;
    return kOk;
  }
  const void* zero = std::memchr(block + place, 0, static_cast<size_t>(limit - place));
  if (zero == nullptr) return kInternalDataIncorrect;
  value->bytes = block + place;
  value->length = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - (block + place));
  return kOk;
}

int32_t LocateMultiKey(MultiKeyForm form, const uint8_t* block, int32_t start, int32_t end, int32_t key_offset,
                       const uint8_t* types, int32_t count, int64_t data_id, int32_t* record, int32_t* size) {
  int32_t head = 0;
  if (const int32_t rc = FindMultiKeyRecord(form, block, start, end, key_offset, record, &head); rc != kOk) return rc;
  MetaKeyColumn row;
  if (ReadMultiKeyColumn(form, block, end, head, types, count, count - 1, &row) != kOk || row.length != 8) {
    return kInternalDataIncorrect;
  }
  int64_t stored = 0;
  std::memcpy(&stored, row.bytes, sizeof stored);
  if (stored != data_id) return kBtreeStringKeyPosition;
  *size = SizeOfRecord(form, block + head);
  return kOk;
}

int32_t RemoveMultiKey(MultiKeyForm form, uint8_t* block, int32_t start, int32_t end, int32_t key_offset,
                       const uint8_t* types, int32_t count, int64_t data_id, int64_t stamp, int32_t* record) {
  int32_t size = 0;
  if (const int32_t rc = LocateMultiKey(form, block, start, end, key_offset, types, count, data_id, record, &size);
      rc != kOk) {
    return rc;
  }
  int32_t head = 0;
  (void)FindMultiKeyRecord(form, block, start, end, key_offset, record, &head);  // found just now
  std::memcpy(block + head + StampOffset(form), &stamp, sizeof stamp);
  return kOk;
}

int32_t ReclaimMultiKey(MultiKeyForm form, uint8_t* block, int32_t start, int32_t end, int32_t record,
                        uint32_t block_number, const uint8_t* types, int32_t count, IMetaKeyTreeRemoval& tree,
                        int32_t* list) {
  *list = 0;
  int32_t found = 0;
  int32_t head = 0;
  if (count < 1 || count > kMultiKeyMostColumns ||
      FindMultiKeyRecord(form, block, start, end, record + 1, &found, &head) != kOk || found != record) {
    return kInternalDataIncorrect;
  }
  const int32_t size = SizeOfRecord(form, block + head);
  if (size / 8 <= 3) {
    Trace(kReclaimName, kLogRawDataSizeErrorFoundRecoveringInMultiKeyRecords, size);
    return kOk;
  }
  if (static_cast<int64_t>(record) + size > end || size < head - record + ValuesStart(form, count)) {
    return kInternalDataIncorrect;
  }
  MetaKeyColumn columns[kMultiKeyMostColumns];
  for (int32_t k = 1; k < count; ++k) {
    if (ReadMultiKeyColumn(form, block, end, head, types, count, k, &columns[k]) != kOk) return kInternalDataIncorrect;
  }
  const uint8_t* text = block + record + 1;
  const auto length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text)));  // ends before head
  const int64_t address = MetaKeyAddress(block_number, record);
  columns[0] = MetaKeyColumn{types[0], text, length};
  bool removed = false;
  if (form == MultiKeyForm::kMultiKey) {
    for (int32_t i = 0; i < length; ++i) {
      if (!IsSuffixStart(text[i])) continue;
      removed = true;
      columns[0].bytes = text + i;
      columns[0].length = length - i;
      if (const int32_t rc = tree.RemoveKey(columns, count, address + 1 + i); rc != kOk) {
        LogFailedRemoval(kLogErrorRetrievingMetadataOfSuffixKey, rc);
      }
    }
  }
  // A multi-key text without a suffix start has no entry, but an empty one
  // is entered once as NULL; a common-string record has one entry.
  if (!removed && (form == MultiKeyForm::kCommonString || length == 0)) {
    if (length == 0) columns[0] = MetaKeyColumn{};
    if (const int32_t rc = tree.RemoveKey(columns, count, address + 1); rc != kOk) {
      LogFailedRemoval(form == MultiKeyForm::kMultiKey ? kLogErrorRetrievingMetadataOfMultiKey
                           : kLogErrorRetrievingMetadataOfSuffixKey, rc);
    }
  }
  std::memset(block + record, 0, static_cast<size_t>(size));
  KeyBlockFreePiece piece{};
  piece.Mark = 1;
  piece.Size = size;
  piece.Word16 = 1;
  piece.Word24 = 2;
  std::memcpy(block + record, &piece, sizeof piece);
  *list = std::min(size / 8, kMetaKeyLargeList);
  return kOk;
}

}  // namespace trelun
