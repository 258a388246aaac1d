#include "core/values/conversions/utf8_value.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

bool StartsCharacter(uint8_t byte) { return byte < 0x80 || byte >= 0xC0; }

// The bytes of a text cell before its terminating NUL (or all of them when
// it has none). Empty for a cell without text.
struct TextBytes {
  const uint8_t* data;
  uint32_t size;
};

TextBytes ContentOf(const ValueCell& cell) {
  const std::string_view text = TextBeforeNul(cell);
  return {reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())};
}

// Byte offset of character `index` (0-based), or `size` when the text has
// at most `index` characters.
uint32_t OffsetOfCharacter(TextBytes text, int64_t index) {
  int64_t seen = 0;
  for (uint32_t i = 0; i < text.size; ++i) {
    if (!StartsCharacter(text.data[i])) continue;
    if (seen == index) return i;
    ++seen;
  }
  return text.size;
}

// Copies bytes and a NUL into the pool; null when it has no memory.
char* CopyToPool(CTrelunBufferPool& pool, const uint8_t* bytes, uint32_t size) {
  char* copy = static_cast<char*>(pool.Alloc(size + 1));
  if (copy == nullptr) return nullptr;
  if (size > 0) std::memcpy(copy, bytes, size);
  copy[size] = '\0';
  return copy;
}

void SetEmptyText(ValueCell& result, uint8_t collation) {
  static const char kEmpty[1] = {'\0'};
  result.SetStringRef(kEmpty, 1, collation);
}

// Makes the result refer to a pool copy of the bytes; unchanged on failure.
void SetPoolText(ValueCell& result, CTrelunBufferPool& pool, const uint8_t* bytes, uint32_t size,
                 uint8_t collation) {
  char* copy = CopyToPool(pool, bytes, size);
  if (copy != nullptr) result.SetStringRef(copy, size + 1, collation);
}

}  // namespace

void TruncateUtf8Value(ValueCell& cell, CTrelunBufferPool& pool, int32_t n) {
  if (n <= 0 || cell.type != ValueType::Varchar) return;
  const TextBytes text = ContentOf(cell);
  const uint32_t cut = OffsetOfCharacter(text, n);
  if (cut >= text.size) return;
  if (cell.OwnsBuffer()) {
    cell.MutableText()[cut] = '\0';
    cell.length = cut + 1;
    return;
  }
  char* copy = CopyToPool(pool, text.data, cut);
  if (copy == nullptr) return;
  cell.StoreText(copy);
  cell.length = cut + 1;
}

void Utf8Substring(const ValueCell& source, CTrelunBufferPool& pool, int32_t start, int32_t count,
                   ValueCell& result) {
  if (source.type != ValueType::Varchar) {
    SetValueNull(result);
    return;
  }
  const uint8_t collation = source.collation;
  const TextBytes text = ContentOf(source);
  if (start < 0 || count < 0 || text.size == 0) {
    SetEmptyText(result, collation);
    return;
  }
  const uint32_t begin = OffsetOfCharacter(text, start);
  if (begin >= text.size) {
    SetEmptyText(result, collation);
    return;
  }
  uint32_t end = text.size;
  if (count > 0) {
    const TextBytes rest{text.data + begin, text.size - begin};
    end = begin + OffsetOfCharacter(rest, count);
  }
  SetPoolText(result, pool, text.data + begin, end - begin, collation);
}

void Utf8RightPart(const ValueCell& source, CTrelunBufferPool& pool, int32_t n, ValueCell& result) {
  if (source.type != ValueType::Varchar) {
    SetValueNull(result);
    return;
  }
  const uint8_t collation = source.collation;
  const TextBytes text = ContentOf(source);
  if (text.size == 0) {
    SetEmptyText(result, collation);
    return;
  }
  const int64_t wanted = n < 1 ? 1 : n;
  int64_t seen = 0;
  uint32_t begin = text.size;
  while (begin > 0 && seen < wanted) {
    --begin;
    if (StartsCharacter(text.data[begin])) ++seen;
  }
  SetPoolText(result, pool, text.data + begin, text.size - begin, collation);
}

int32_t Utf8ReverseValue(ValueCell& cell, CTrelunBufferPool& pool) {
  if (cell.type != ValueType::Varchar) return kOk;
  const TextBytes text = ContentOf(cell);
  if (cell.length == 0) return kOk;
  auto* reversed = static_cast<uint8_t*>(pool.Alloc(cell.length));
  if (reversed == nullptr) return kOutOfMemory;
  uint32_t written = 0;
  uint32_t end = text.size;
  while (end > 0) {
    uint32_t begin = end - 1;
    while (begin > 0 && !StartsCharacter(text.data[begin])) --begin;
    std::memcpy(reversed + written, text.data + begin, end - begin);
    written += end - begin;
    end = begin;
  }
  std::memset(reversed + written, 0, cell.length - written);
  const uint32_t length = cell.length;
  cell.ReleaseBuffer();
  cell.StoreText(reinterpret_cast<const char*>(reversed));
  cell.length = length;
  cell.owner = 0;
  return kOk;
}

int32_t GetUtf8CharCount(const ValueCell& cell) {
  if (cell.type != ValueType::Varchar) return 0;
  const TextBytes text = ContentOf(cell);
  int32_t count = 0;
  for (uint32_t i = 0; i < text.size; ++i) {
    if (StartsCharacter(text.data[i])) ++count;
  }
  return count;
}

}  // namespace trelun
