#pragma once
// A small set of names with 32-bit values that a parser keeps on its stack
// for one statement (for example to report a name given twice). Its 128
// buckets and first 64 entries are inside the object, so a statement with
// at most 64 names allocates nothing. Keys compare byte for byte (letter
// case matters) and hold at most 64 characters; longer keys are refused.
#include <cstdint>

namespace trelun {

class CTrelunMapString {
 public:
  static constexpr uint32_t kBuckets = 128;
  static constexpr uint32_t kInlineEntries = 64;
  static constexpr uint32_t kKeyChars = 64;

  struct Entry {
    char key[kKeyChars + 1];  // zero-padded; first byte 0 marks a free entry
    uint32_t value;
    Entry* next;
  };

  CTrelunMapString() { Reset(); }
  ~CTrelunMapString() { FreeHeapEntries(); }
  CTrelunMapString(const CTrelunMapString&) = delete;
  CTrelunMapString& operator=(const CTrelunMapString&) = delete;

  // kOk; kKeyPresent when the key was held (its value replaced);
  // kOutOfMemory when a heap entry cannot be had; kBadArgument for a null
  // or empty key or one longer than 64 characters.
  [[nodiscard]] int32_t SetAt(const char* key, uint32_t value);
  // True and the value when present.
  bool Lookup(const char* key, uint32_t* value) const;
  // The removed value, 0 when absent.
  uint32_t RemoveKey(const char* key);
  // Frees the heap entries and empties the map; the next entries are the
  // inline ones again.
  void Reset();

  uint32_t Count() const { return count_; }
  uint32_t InlineEntriesUsed() const { return inline_used_; }
  bool IsInlineEntry(const Entry* e) const { return e >= inline_entries_ && e < inline_entries_ + kInlineEntries; }
  // The entry holding key, or null (for tests of where entries live).
  const Entry* EntryOf(const char* key) const;

  static uint32_t HashKey(const char* key);

  // For tests and debug builds: true when every held key sits in the bucket
  // it selects, no chain runs in a circle, the held keys number Count() and
  // no more inline entries are taken than there are.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  Entry* FindEntry(const char* key, uint32_t length) const;
  Entry* NewEntry();
  void FreeHeapEntries();

  uint32_t inline_used_ = 0;
  uint32_t count_ = 0;
  Entry* buckets_[kBuckets];
  Entry inline_entries_[kInlineEntries];
};

}  // namespace trelun
