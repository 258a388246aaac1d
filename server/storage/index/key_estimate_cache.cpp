#include "server/storage/index/key_estimate_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_text.h"
#include "server/catalog/dictionary/index_info.h"

namespace trelun {
namespace {

constexpr int32_t kCachePadding = 32;
constexpr int32_t kTextKept = 16;
constexpr int32_t kReadAttempts = 8;

enum class ValueClass : uint8_t { kNumber, kDecimal, kText, kNull, kOther };

ValueClass ClassOf(ValueType type) {
  switch (type) {
    case ValueType::Int: case ValueType::Bigint: case ValueType::Double: case ValueType::DateTime:
    case ValueType::Time: case ValueType::Date:
      return ValueClass::kNumber;
    case ValueType::Decimal:
      return ValueClass::kDecimal;
    case ValueType::Varchar: case ValueType::Blob: case ValueType::Json: case ValueType::JsonArray:
    case ValueType::HexLiteral:
      return ValueClass::kText;
    case ValueType::Null:
      return ValueClass::kNull;
    default:
      return ValueClass::kOther;
  }
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The kept image of a value: what the record stores and the hash reads.
struct ValueImage {
  uint8_t bytes[16] = {};
  uint8_t length = 0;
};

ValueImage ImageOf(const ValueCell& cell) {
  ValueImage image;
  switch (ClassOf(cell.type)) {
    case ValueClass::kNumber:
      std::memcpy(image.bytes, cell.payload, 8);
      break;
    case ValueClass::kDecimal:
      std::memcpy(image.bytes, reinterpret_cast<const uint8_t*>(&cell) + 8, 16);
      image.length = cell.collation;
      break;
    case ValueClass::kText: {
      std::string_view text = TextBeforeNul(cell);
      image.length = static_cast<uint8_t>(std::min<size_t>(text.size(), kTextKept));
      for (uint8_t i = 0; i < image.length; ++i) image.bytes[i] = static_cast<uint8_t>(FoldAscii(text[i]));
      break;
    }
    default:
      break;
  }
  return image;
}

struct Hasher {
  uint64_t value = 0x98248694664;
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
  void Add(const ValueCell& cell) {
    ValueImage image = ImageOf(cell);
    uint8_t type = static_cast<uint8_t>(cell.type);
    Add(&type, 1);
    Add(&image.length, 1);
    Add(image.bytes, ClassOf(cell.type) == ValueClass::kText ? image.length : sizeof image.bytes);
  }
};

int32_t KeyColumnsOf(const IndexInfo* index) { return std::max(1, static_cast<int32_t>(index->m_nKeyPartNum) - 1); }

enum class Hashed : uint8_t { kUsable, kNotUsable, kNotCachable };

// The conditions an entry keeps (*count) and their hash.
Hashed HashConditions(const IndexInfo* index, const KeyConditionList& list, uint32_t not_usable, int32_t* count,
                      uint64_t* hash) {
  Hasher hasher;
  *count = 0;
  const int32_t columns = std::min(KeyColumnsOf(index), kMaxKeyConditions);
  for (int32_t i = 0; i < columns && i < list.count; ++i) {
    if ((not_usable & (1u << i)) != 0) return Hashed::kNotUsable;
    const KeyCondition& c = list.items[i];
    hasher.Add(&c.kind, 1);
    if (c.kind == kKindEqual || c.kind == 19) {
      ++*count;
      hasher.Add(c.low);
      continue;
    }
    if (c.kind == kKindLikePrefix || (c.kind >= kKindNotEqual && c.kind <= kKindLessEqual)) {
      ++*count;
      hasher.Add(c.low);
      break;
    }
    if (IsTwoSidedKind(c.kind)) {
      ++*count;
      if (c.low.type != c.high.type) return Hashed::kNotCachable;
      hasher.Add(c.low);
      hasher.Add(c.high);
      break;
    }
    return Hashed::kNotCachable;
  }
  // A path without conditions is no path: nothing to share an entry with.
  if (*count == 0) return Hashed::kNotCachable;
  *hash = hasher.value;
  return Hashed::kUsable;
}

// The sequence words follow the entries.
std::atomic_ref<uint32_t> SequenceOf(uint8_t* cache, int32_t entry_size, int32_t slot) {
  auto* words = reinterpret_cast<uint32_t*>(cache + static_cast<size_t>(kKeyEstimateEntries) * entry_size +
                                            kCachePadding);
  return std::atomic_ref<uint32_t>(words[slot]);
}

uint8_t* CacheOf(const IndexInfo* index) {
  return std::atomic_ref<uint8_t*>(const_cast<IndexInfo*>(index)->m_pKeyEstimates).load(std::memory_order_acquire);
}

// Entries are read and written in 32-bit atomic words (every entry size
// is a multiple of 4).
void CopyIn(uint8_t* entry, int32_t size, uint8_t* out) {
  for (int32_t at = 0; at < size; at += 4) {
    uint32_t word = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(entry + at)).load(std::memory_order_relaxed);
    std::memcpy(out + at, &word, 4);
  }
}
void CopyOut(const uint8_t* in, int32_t size, uint8_t* entry) {
  for (int32_t at = 0; at < size; at += 4) {
    uint32_t word;
    std::memcpy(&word, in + at, 4);
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(entry + at)).store(word, std::memory_order_relaxed);
  }
}

int64_t StampOf(const uint8_t* entry) {
  KeyEstimateEntryHead head;
  std::memcpy(&head, entry, sizeof head);
  return head.stamp;
}

// A stable copy of the entry: false when writers kept changing it.
bool ReadEntry(uint8_t* cache, int32_t entry_size, int32_t slot, uint8_t* copy, uint32_t* sequence) {
  uint8_t* entry = cache + static_cast<size_t>(slot) * entry_size;
  std::atomic_ref<uint32_t> word = SequenceOf(cache, entry_size, slot);
  for (int32_t attempt = 0; attempt < kReadAttempts; ++attempt) {
    uint32_t before = word.load(std::memory_order_acquire);
    if ((before & 1u) != 0) continue;
    CopyIn(entry, entry_size, copy);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (word.load(std::memory_order_relaxed) == before) {
      *sequence = before;
      return true;
    }
  }
  return false;
}

bool SameValue(const ValueCell& value, uint8_t record_type, uint8_t record_length, const uint8_t* bytes) {
  ValueClass kind = ClassOf(value.type);
  if (kind == ValueClass::kNull) return record_type == static_cast<uint8_t>(ValueType::Null);
  if (kind == ValueClass::kOther) return true;
  if (record_type != static_cast<uint8_t>(value.type)) return false;
  ValueImage image = ImageOf(value);
  if (kind == ValueClass::kText) {
    std::string_view text = TextBeforeNul(value);
    if (text.size() < record_length) return false;
    return std::memcmp(image.bytes, bytes, record_length) == 0;
  }
  return image.length == record_length && std::memcmp(image.bytes, bytes, sizeof image.bytes) == 0;
}

bool EntryMatches(const uint8_t* entry, const KeyConditionList& list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    KeyEstimateRecord record;
    std::memcpy(&record, entry + sizeof(KeyEstimateEntryHead) + static_cast<size_t>(i) * sizeof record,
                sizeof record);
    const KeyCondition& c = list.items[i];
    if (record.kind != c.kind || !SameValue(c.low, record.type, record.length1, record.value1)) return false;
    if (IsTwoSidedKind(c.kind) && !SameValue(c.high, record.type, record.length2, record.value2)) return false;
  }
  return true;
}

void WriteRecords(uint8_t* entry, const KeyConditionList& list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const KeyCondition& c = list.items[i];
    KeyEstimateRecord record{};
    record.type = static_cast<uint8_t>(c.low.type);
    record.kind = c.kind;
    ValueImage low = ImageOf(c.low);
    record.length1 = low.length;
    std::memcpy(record.value1, low.bytes, sizeof record.value1);
    if (IsTwoSidedKind(c.kind)) {
      ValueImage high = ImageOf(c.high);
      record.length2 = high.length;
      std::memcpy(record.value2, high.bytes, sizeof record.value2);
    }
    std::memcpy(entry + sizeof(KeyEstimateEntryHead) + static_cast<size_t>(i) * sizeof record, &record,
                sizeof record);
  }
}

// Claims the entry for a write: false when another writer holds it.
bool ClaimEntry(std::atomic_ref<uint32_t> word, uint32_t* claimed) {
  uint32_t now = word.load(std::memory_order_relaxed);
  if ((now & 1u) != 0) return false;
  if (!word.compare_exchange_strong(now, now + 1, std::memory_order_acquire)) return false;
  *claimed = now + 1;
  return true;
}

// Rewrites the entry's stamp when the entry is still as read.
void Restamp(uint8_t* cache, int32_t entry_size, int32_t slot, uint32_t sequence, int64_t stamp) {
  std::atomic_ref<uint32_t> word = SequenceOf(cache, entry_size, slot);
  uint32_t expected = sequence;
  if (!word.compare_exchange_strong(expected, sequence + 1, std::memory_order_acquire)) return;
  uint8_t* entry = cache + static_cast<size_t>(slot) * entry_size;
  uint8_t head[sizeof(KeyEstimateEntryHead)];
  CopyIn(entry, sizeof head, head);
  std::memcpy(head + 8, &stamp, 8);
  CopyOut(head, sizeof head, entry);
  word.store(sequence + 2, std::memory_order_release);
}

}  // namespace

int32_t KeyEstimateSlot(const IndexInfo* index, const KeyConditionList& conditions, uint32_t not_usable) {
  int32_t count = 0;
  uint64_t hash = 0;
  if (HashConditions(index, conditions, not_usable, &count, &hash) != Hashed::kUsable) return -1;
  return static_cast<int32_t>(hash & (kKeyEstimateEntries - 1));
}

const uint8_t* KeyEstimateEntry(const IndexInfo* index, int32_t slot) {
  uint8_t* cache = CacheOf(index);
  return cache == nullptr ? nullptr : cache + static_cast<size_t>(slot) * index->m_nKeyEstimateSize;
}

EstimateLookup LookupKeyEstimate(IndexInfo* index, const KeyConditionList& conditions, uint32_t not_usable,
                                 int64_t now, EstimateAnswer* answer) {
  int32_t count = 0;
  uint64_t hash = 0;
  Hashed hashed = HashConditions(index, conditions, not_usable, &count, &hash);
  if (hashed == Hashed::kNotUsable) {
    answer->first = 0;
    answer->second = 0;
    return EstimateLookup::kNotUsable;
  }
  if (hashed == Hashed::kNotCachable) return EstimateLookup::kNotCachable;
  answer->stamp = 0;
  uint8_t* cache = CacheOf(index);
  if (cache == nullptr) return EstimateLookup::kMiss;
  const int32_t size = index->m_nKeyEstimateSize;
  const auto slot = static_cast<int32_t>(hash & (kKeyEstimateEntries - 1));
  uint8_t copy[16 + 36 * kMaxKeyConditions + 56];
  uint32_t sequence = 0;
  if (!ReadEntry(cache, size, slot, copy, &sequence)) return EstimateLookup::kMiss;
  const int64_t stamp = StampOf(copy);
  answer->stamp = stamp;
  if (now - stamp > kEstimateFreshStamps) {
    // Stale: a lookup not too late re-stamps the entry, so that its own
    // store after the search is the one kept.
    if (now - stamp < kEstimateRefreshStamps) {
      Restamp(cache, size, slot, sequence, now);
      answer->stamp = now;
    }
    return EstimateLookup::kMiss;
  }
  if (stamp == 0 || !EntryMatches(copy, conditions, count)) return EstimateLookup::kMiss;
  KeyEstimateEntryHead head;
  std::memcpy(&head, copy, sizeof head);
  answer->first = head.first_estimate;
  answer->second = head.second_estimate;
  return EstimateLookup::kHit;
}

int32_t StoreKeyEstimate(IndexInfo* index, const KeyConditionList& conditions, uint32_t not_usable, int64_t now,
                         int64_t expected_stamp, int64_t first, int64_t second) {
  int32_t count = 0;
  uint64_t hash = 0;
  Hashed hashed = HashConditions(index, conditions, not_usable, &count, &hash);
  if (hashed == Hashed::kNotUsable) return kOk;
  if (hashed == Hashed::kNotCachable) return kBadArgument;
  uint8_t* cache = CacheOf(index);
  if (cache == nullptr) {
    const int32_t size = KeyEstimateEntrySize(KeyColumnsOf(index));
    const size_t bytes = static_cast<size_t>(kKeyEstimateEntries) * size + kCachePadding +
                         kKeyEstimateEntries * sizeof(uint32_t);
    auto* fresh = static_cast<uint8_t*>(std::calloc(1, bytes));
    if (fresh == nullptr) return kOutOfMemory;
    // The size is written before the array is published; a descriptor's
    // key columns do not change while it lives.
    std::atomic_ref<int32_t>(index->m_nKeyEstimateSize).store(size, std::memory_order_relaxed);
    uint8_t* none = nullptr;
    if (!std::atomic_ref<uint8_t*>(index->m_pKeyEstimates).compare_exchange_strong(none, fresh,
                                                                                     std::memory_order_acq_rel)) {
      std::free(fresh);
    }
    cache = CacheOf(index);
  }
  const int32_t size = index->m_nKeyEstimateSize;
  const auto slot = static_cast<int32_t>(hash & (kKeyEstimateEntries - 1));
  std::atomic_ref<uint32_t> word = SequenceOf(cache, size, slot);
  uint32_t claimed = 0;
  if (!ClaimEntry(word, &claimed)) return kOk;
  uint8_t* entry = cache + static_cast<size_t>(slot) * size;
  uint8_t image[16 + 36 * kMaxKeyConditions + 56] = {};
  CopyIn(entry, size, image);
  if (expected_stamp == 0 || StampOf(image) == expected_stamp) {
    KeyEstimateEntryHead head;
    head.first_estimate = static_cast<uint32_t>(std::clamp<int64_t>(first, 0, 0x7FFFFFFF));
    head.second_estimate = static_cast<uint32_t>(std::clamp<int64_t>(second, 0, 0x7FFFFFFF));
    head.stamp = now + 1;
    std::memcpy(image, &head, sizeof head);
    WriteRecords(image, conditions, std::min(count, (size - static_cast<int32_t>(sizeof head)) / 36));
    CopyOut(image, size, entry);
  }
  word.store(claimed + 1, std::memory_order_release);
  return kOk;
}

}  // namespace trelun
