#include "server/storage/btree/meta_key_records.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/key_text_split.h"

namespace trelun {
namespace {

// Bytes before the directory: the leaf head, the trunk's size and zeros,
// the suffix head (counted from R).
int32_t DirectoryStart(MetaKeyForm form) {
  switch (form) {
    case MetaKeyForm::kLeaf:
      return static_cast<int32_t>(sizeof(MetaKeyLeafHead));
    case MetaKeyForm::kTrunk:
      return static_cast<int32_t>(sizeof(MetaKeyPieceHead));
    case MetaKeyForm::kSuffix:
      return static_cast<int32_t>(sizeof(MetaKeySuffixHead));
  }
  return 0;
}

}  // namespace

int32_t MetaKeyFixedWidth(uint8_t type) {
  switch (type) {
    case 1:
    case 11:
    case 12:
      return 4;
    case 2:
    case 3:
    case 4:
      return 8;
    case 80:
      return 1;
    case 81:
      return 2;
    default:
      return 0;
  }
}

namespace {

// A suffix starts after a separator or the text's end.
bool IsSuffixSeparator(uint8_t byte) { return byte == 0 || IsKeyTextSeparator(byte); }

// Writes one value at `*at`, which must stay below `limit`: 0 or 37.
int32_t WriteValue(uint8_t* block, int32_t limit, int32_t* at, const MetaKeyColumn& column) {
  const int32_t bytes = MetaKeyValueBytes(column);
  if (bytes < 0 || *at + bytes > limit) return kInternalDataIncorrect;
  uint8_t* out = block + *at;
  if (MetaKeyFixedWidth(column.type) != 0 || column.type == kMetaKeyDecimalType) {
    if (column.bytes == nullptr) return kInternalDataIncorrect;
    std::memcpy(out, column.bytes, static_cast<size_t>(bytes));
  } else {
    const auto stored = static_cast<uint16_t>(column.length + 1);
    std::memcpy(out, &stored, sizeof stored);
    if (column.length > 0) std::memcpy(out + 2, column.bytes, static_cast<size_t>(column.length));
    out[2 + column.length] = 0;
  }
  *at += bytes;
  return kOk;
}

// The directory and values of `columns` from `first` on: the directory at
// `directory`, offsets counted from `base`, values from `values` up to
// `limit`.
int32_t WriteColumns(uint8_t* block, int32_t limit, int32_t base, int32_t directory, int32_t values,
                     const MetaKeyColumn* columns, int32_t first, int32_t count) {
  int32_t at = values;
  for (int32_t i = first; i < count; ++i) {
    const int32_t entry = directory + 2 * (i - first);
    if (entry + 2 > limit) return kInternalDataIncorrect;
    uint16_t offset = 0;
    if (!MetaKeyColumnIsNull(columns[i].type)) {
      offset = static_cast<uint16_t>(at - base);
      if (const int32_t rc = WriteValue(block, limit, &at, columns[i]); rc != kOk) return rc;
    }
    std::memcpy(block + entry, &offset, sizeof offset);
  }
  return kOk;
}

}  // namespace

int64_t LoadMetaKeyLink(const uint8_t* six) {
  int64_t value = 0;
  for (int i = 5; i >= 0; --i) value = (value << 8) | six[i];
  return value;
}

void StoreMetaKeyLink(uint8_t* six, int64_t address) {
  for (int i = 0; i < 6; ++i) six[i] = static_cast<uint8_t>(static_cast<uint64_t>(address) >> (8 * i));
}

bool MetaKeyColumnIsNull(uint8_t type) { return type == 0 || type == kMetaKeyNullType; }

int32_t MetaKeyValueBytes(const MetaKeyColumn& column) {
  if (MetaKeyColumnIsNull(column.type)) return 0;
  if (const int32_t width = MetaKeyFixedWidth(column.type); width != 0) return width;
  if (column.length < 0) return -1;
  if (column.type == kMetaKeyDecimalType) return column.length;
  return column.length + 3;
}

int32_t SuffixTextRegion(int32_t text_with_zero) { return (text_with_zero + 1 + 3) & ~3; }

int64_t MetaKeySize(MetaKeyForm form, const MetaKeyColumn* columns, int32_t count) {
  int64_t sum = 0;
  int32_t first = 0;
  if (form == MetaKeyForm::kSuffix) {
    if (count < 1 || columns[0].length < 0) return -1;
    sum = SuffixTextRegion(columns[0].length + 1) + 2 * count + 20;
    first = 1;
  } else {
    sum = DirectoryStart(form) + 2 * count;
  }
  for (int32_t i = first; i < count; ++i) {
    const int32_t bytes = MetaKeyValueBytes(columns[i]);
    if (bytes < 0) return -1;
    sum += bytes;
  }
  int64_t size = sum / 8 * 8 + 8;
  if (size < kMetaKeySmallestPiece) size = kMetaKeySmallestPiece;
  if (form == MetaKeyForm::kSuffix && (size & 0xFF) == 0) size += 8;
  return size;
}

int32_t WriteMetaKey(MetaKeyForm form, uint8_t* block, int32_t end, int32_t at, int32_t size,
                     const MetaKeyColumn* columns, int32_t count, int64_t stamp) {
  if (at < 0 || size < kMetaKeySmallestPiece || size > 0xFFFF || at + size > end || count < 0) {
    return kInternalDataIncorrect;
  }
  const int32_t limit = at + size;
  std::memset(block + at, 0, static_cast<size_t>(size));
  const auto stored_size = static_cast<uint16_t>(size);
  if (form != MetaKeyForm::kSuffix) {
    std::memcpy(block + at, &stored_size, sizeof stored_size);
    if (form == MetaKeyForm::kLeaf) std::memcpy(block + at + offsetof(MetaKeyLeafHead, Stamp), &stamp, sizeof stamp);
    const int32_t directory = at + DirectoryStart(form);
    return WriteColumns(block, limit, at, directory, directory + 2 * count, columns, 0, count);
  }
  if (count < 1 || columns[0].length < 0 || (columns[0].length > 0 && columns[0].bytes == nullptr)) {
    return kInternalDataIncorrect;
  }
  const int32_t length = columns[0].length;
  if (length > 0 && std::memchr(columns[0].bytes, 0, static_cast<size_t>(length)) != nullptr) return kBadArgument;
  const int32_t region = SuffixTextRegion(length + 1);
  const int32_t head = at + region;
  if (head + static_cast<int32_t>(sizeof(MetaKeySuffixHead)) > limit) return kInternalDataIncorrect;
  if (length > 0) std::memcpy(block + at + 1, columns[0].bytes, static_cast<size_t>(length));
  MetaKeySuffixHead suffix{};
  suffix.Size = stored_size;
  suffix.Stamp = stamp;
  suffix.TextRegion = region;
  std::memcpy(block + head, &suffix, sizeof suffix);
  const int32_t directory = head + DirectoryStart(form);
  return WriteColumns(block, limit, head, directory, directory + 2 * (count - 1), columns, 1, count);
}

int32_t TextRegionEnd(const uint8_t* block, int32_t end, int32_t at) {
  for (int32_t e = (at & ~3) + 3; e < end; e += 4) {
    if (block[e] == 0) return e;
  }
  return -1;
}

int32_t FindSuffixHead(const uint8_t* block, int32_t start, int32_t end, int32_t at, int32_t* head,
                       int32_t* suffix_length) {
  *head = 0;
  *suffix_length = 0;
  if (start < 0 || at <= start || at >= end) return kInternalDataIncorrect;
  const int32_t zero = TextRegionEnd(block, end, at);
  if (zero < 0) return kInternalDataIncorrect;
  const int32_t found = zero + 1;
  if (found + static_cast<int32_t>(sizeof(MetaKeySuffixHead)) > end) return kInternalDataIncorrect;
  MetaKeySuffixHead suffix{};
  std::memcpy(&suffix, block + found, sizeof suffix);
  // The head must name a record that begins inside the area, before the
  // given byte, and that covers the head.
  const int64_t record = static_cast<int64_t>(found) - suffix.TextRegion;
  if (suffix.TextRegion < 4 || record < start || record + 1 > at || record + suffix.Size > end ||
      suffix.Size < found - record + static_cast<int32_t>(sizeof(MetaKeySuffixHead))) {
    return kInternalDataIncorrect;
  }
  int32_t last = zero - 1;
  while (last >= at && block[last] == 0) --last;
  *head = found;
  *suffix_length = last - at + 1;
  return kOk;
}

int32_t ReadNonTextValue(const uint8_t* block, int64_t place, int64_t limit, MetaKeyColumn* value) {
  if (const int32_t width = MetaKeyFixedWidth(value->type); width != 0) {
    if (place + width > limit) return kInternalDataIncorrect;
    value->bytes = block + place;
    value->length = width;
    return kOk;
  }
  if (value->type != kMetaKeyDecimalType) return kMetaKeyTextValue;
  // The packed form tells its own length; it runs at most to the end.
  value->bytes = block + place;
  value->length = static_cast<int32_t>(limit - place);
  return kOk;
}

int32_t ReadMetaKeyColumn(MetaKeyForm form, const uint8_t* block, int32_t end, int32_t at, const uint8_t* types,
                          int32_t count, int32_t column, MetaKeyColumn* value) {
  *value = MetaKeyColumn{};
  if (column < 0 || column >= count || at < 0 || at + 8 > end) return kInternalDataIncorrect;
  int64_t record = at;
  int32_t first = 0;
  uint16_t size = 0;
  if (form == MetaKeyForm::kSuffix) {
    if (column == 0 || at + static_cast<int32_t>(sizeof(MetaKeySuffixHead)) > end) return kInternalDataIncorrect;
    MetaKeySuffixHead suffix{};
    std::memcpy(&suffix, block + at, sizeof suffix);
    record = static_cast<int64_t>(at) - suffix.TextRegion;
    size = suffix.Size;
    first = 1;
  } else {
    std::memcpy(&size, block + at, sizeof size);
  }
  const int64_t limit = record + size;
  if (record < 0 || limit > end) return kInternalDataIncorrect;
  const int64_t entry = at + DirectoryStart(form) + 2 * (column - first);
  if (entry + 2 > limit) return kInternalDataIncorrect;
  uint16_t offset = 0;
  std::memcpy(&offset, block + entry, sizeof offset);
  value->type = types[column];
  if (offset == 0 || MetaKeyColumnIsNull(types[column])) {
    value->type = kMetaKeyNullType;
    return kOk;
  }
  const int64_t place = at + offset;
  if (place >= limit) return kInternalDataIncorrect;
  if (const int32_t rc = ReadNonTextValue(block, place, limit, value); rc != kMetaKeyTextValue) return rc;
  if (place + 2 > limit) return kInternalDataIncorrect;
  uint16_t stored = 0;
  std::memcpy(&stored, block + place, sizeof stored);
  if (stored == 0 || place + 2 + stored > limit) return kInternalDataIncorrect;
  value->bytes = block + place + 2;
  value->length = stored - 1;
  return kOk;
}

bool IsSuffixStart(uint8_t byte) { return (byte & 0xC0) != 0x80 && !IsSuffixSeparator(byte); }

int32_t SuffixStarts(const uint8_t* text, int32_t length, int32_t* starts, int32_t capacity) {
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (!IsSuffixStart(text[i])) continue;
    if (count < capacity) starts[count] = i;
    ++count;
  }
  return count;
}

}  // namespace trelun
