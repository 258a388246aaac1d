#include "core/maps/trelun_map_string.h"

#include <cstring>
#include <new>

#include "core/maps/chain_check.h"
#include "core/maps/hash_key_to_bucket.h"
#include "core/maps/map_results.h"

namespace trelun {

uint32_t CTrelunMapString::HashKey(const char* key) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < kKeyChars && key[i] != '\0'; ++i) {
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(key[i]))) << (i % 24);
  }
  if (static_cast<int32_t>(h) < 0) h = 0u - h;
  return HashKeyToBucket(static_cast<int32_t>(h), kBuckets);
}

CTrelunMapString::Entry* CTrelunMapString::FindEntry(const char* key, uint32_t length) const {
  for (Entry* e = buckets_[HashKey(key)]; e != nullptr; e = e->next) {
    if (e->key[0] != '\0' && std::memcmp(e->key, key, length + 1) == 0) return e;
  }
  return nullptr;
}

CTrelunMapString::Entry* CTrelunMapString::NewEntry() {
  if (inline_used_ < kInlineEntries) return &inline_entries_[inline_used_++];
  return new (std::nothrow) Entry;
}

int32_t CTrelunMapString::SetAt(const char* key, uint32_t value) {
  if (key == nullptr || key[0] == '\0') return map_result::kBadArgument;
  size_t length = std::strlen(key);
  if (length > kKeyChars) return map_result::kBadArgument;
  if (Entry* present = FindEntry(key, static_cast<uint32_t>(length))) {
    present->value = value;
    return map_result::kKeyPresent;
  }
  Entry*& head = buckets_[HashKey(key)];
  Entry* entry = nullptr;
  for (Entry* e = head; e != nullptr && entry == nullptr; e = e->next) {
    if (e->key[0] == '\0') entry = e;
  }
  if (entry == nullptr) {
    entry = NewEntry();
    if (entry == nullptr) return map_result::kOutOfMemory;
    entry->next = head;
    head = entry;
  }
  std::memset(entry->key, 0, sizeof entry->key);
  std::memcpy(entry->key, key, length);
  entry->value = value;
  ++count_;
  return map_result::kOk;
}

bool CTrelunMapString::Lookup(const char* key, uint32_t* value) const {
  const Entry* e = EntryOf(key);
  if (e == nullptr) return false;
  *value = e->value;
  return true;
}

const CTrelunMapString::Entry* CTrelunMapString::EntryOf(const char* key) const {
  if (key == nullptr || key[0] == '\0') return nullptr;
  size_t length = std::strlen(key);
  return length > kKeyChars ? nullptr : FindEntry(key, static_cast<uint32_t>(length));
}

uint32_t CTrelunMapString::RemoveKey(const char* key) {
  auto* e = const_cast<Entry*>(EntryOf(key));
  if (e == nullptr) return 0;
  std::memset(e->key, 0, sizeof e->key);
  --count_;
  return e->value;
}

void CTrelunMapString::FreeHeapEntries() {
  if (inline_used_ < kInlineEntries) return;  // none came from the heap yet
  for (Entry* head : buckets_) {
    for (Entry* e = head; e != nullptr;) {
      Entry* next = e->next;
      if (!IsInlineEntry(e)) delete e;
      e = next;
    }
  }
}

void CTrelunMapString::Reset() {
  FreeHeapEntries();
  std::memset(buckets_, 0, sizeof buckets_);
  inline_used_ = 0;
  count_ = 0;
}

bool CTrelunMapString::CheckInvariants() const {
  auto judge = [](const Entry& e, uint32_t b) {
    return e.key[0] == '\0' ? NodeCheck::kFree : HeldIn(HashKey(e.key) == b);
  };
  uint32_t held = 0;
  return inline_used_ <= kInlineEntries &&
         CheckChains(kBuckets, [this](uint32_t b) { return buckets_[b]; }, PlainNext{}, judge, &held) && held == count_;
}

}  // namespace trelun
