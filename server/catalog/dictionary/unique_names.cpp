#include "server/catalog/dictionary/unique_names.h"

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/foreign_key_info.h"

namespace trelun {
namespace {

constexpr int32_t kLargestSuffix = 255;
constexpr char kForeignKeyInfix[] = "_ibfk_";
constexpr size_t kInfixLength = sizeof kForeignKeyInfix - 1;
constexpr size_t kSuffixDigits = 3;  // 255

// The positive integer that `text` spells in decimal digits only; 0 for
// anything else (also for values beyond int32).
int32_t PositiveNumber(const char* text, size_t length) {
  if (length == 0 || length > 10) return 0;
  int64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

// The smallest number of [first, 255] not in `taken`; 0 when none is free.
int32_t SmallestFree(const std::bitset<kLargestSuffix + 1>& taken, int32_t first) {
  for (int32_t j = first; j <= kLargestSuffix; ++j) {
    if (!taken[static_cast<size_t>(j)]) return j;
  }
  return 0;
}

// Bytes of `name` kept within `limit`, backed off to a UTF-8 character
// start.
size_t KeptPrefix(const char* name, size_t limit) {
  size_t length = strnlen(name, limit + 1);
  if (length <= limit) return length;
  length = limit;
  while (length > 0 && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80) --length;
  return length;
}

// True when the entry was collected from `name`, or from a name that reads
// as the same base and number.
bool EntrySpells(const NameSuffixEntry& entry, const char* name, size_t length) {
  const size_t base = strnlen(entry.m_sBase, kObjectNameSize);
  if (base > length || std::memcmp(entry.m_sBase, name, base) != 0) return false;
  if (entry.m_nNumber == 0) return base == length;
  return base < length && name[base] == '_' && PositiveNumber(name + base + 1, length - base - 1) == entry.m_nNumber;
}

}  // namespace

int32_t CollectNameSuffix(NameSuffixList* list, const char* name) {
  if (name == nullptr || !NameFits(name, kObjectNameSize)) return kBadArgument;
  if (list->count >= list->capacity) return kOutOfMemory;
  NameSuffixEntry& entry = list->entries[list->count];
  std::memset(&entry, 0, sizeof entry);
  const size_t length = std::strlen(name);
  const char* last = std::strrchr(name, '_');
  const int32_t number = last == nullptr ? 0 : PositiveNumber(last + 1, length - static_cast<size_t>(last + 1 - name));
  const size_t base = number > 0 ? static_cast<size_t>(last - name) : length;
  std::memcpy(entry.m_sBase, name, base);
  entry.m_nNumber = number;
  ++list->count;
  return kOk;
}

int32_t MakeUniqueIndexName(const NameSuffixList& list, const char* proposed, GeneratedName out) {
  if (proposed == nullptr || !NameFits(proposed, kObjectNameSize)) return kBadArgument;
  std::bitset<kLargestSuffix + 1> taken;
  const size_t length = std::strlen(proposed);
  for (int32_t i = 0; i < list.count; ++i) {
    const NameSuffixEntry& entry = list.entries[i];
    // A key named exactly as proposed, even one whose own name ends in a
    // number (a column c_1 gives the proposal c_1 and the key c_1 splits
    // into c and 1), makes the name itself taken.
    if (EntrySpells(entry, proposed, length)) taken.set(0);
    const bool same_base =
        strnlen(entry.m_sBase, kObjectNameSize) == length && std::memcmp(entry.m_sBase, proposed, length) == 0;
    if (same_base && entry.m_nNumber > 0 && entry.m_nNumber <= kLargestSuffix) {
      taken.set(static_cast<size_t>(entry.m_nNumber));
    }
  }
  if (!taken[0]) {
    std::memcpy(out, proposed, length + 1);
    return kOk;
  }
  const int32_t j = SmallestFree(taken, 2);
  if (j == 0) return kFailed;
  const int written = std::snprintf(out, sizeof(GeneratedName), "%s_%d", proposed, j);
  return written > kObjectNameSize ? kBadArgument : kOk;
}

int32_t MakeForeignKeyName(const ObjectInfo& object, GeneratedName out) {
  char prefix[kObjectNameSize + 1] = {};
  const size_t table = KeptPrefix(object.m_sObjectName, kObjectNameSize - kInfixLength - kSuffixDigits);
  for (size_t i = 0; i < table; ++i) {
    const char c = object.m_sObjectName[i];
    prefix[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::memcpy(prefix + table, kForeignKeyInfix, kInfixLength);
  const size_t prefix_length = table + kInfixLength;

  std::bitset<kLargestSuffix + 1> taken;
  for (const ForeignKeyInfo* key = object.m_pForeignKeys; key != nullptr; key = key->m_pNext) {
    const size_t length = strnlen(key->m_sForeignKeyName, sizeof key->m_sForeignKeyName);
    if (length <= prefix_length || StrCompareNoCaseN(key->m_sForeignKeyName, prefix, prefix_length) != 0) continue;
    const int32_t number = PositiveNumber(key->m_sForeignKeyName + prefix_length, length - prefix_length);
    if (number > 0 && number <= kLargestSuffix) taken.set(static_cast<size_t>(number));
  }
  const int32_t j = SmallestFree(taken, 1);
  if (j == 0) return kFailed;
  // The prefix leaves room for three digits, so nothing is cut here.
  std::snprintf(out, sizeof(GeneratedName), "%.*s%d", static_cast<int>(prefix_length), prefix, j);
  return kOk;
}

}  // namespace trelun
