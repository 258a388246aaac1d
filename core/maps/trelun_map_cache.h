#pragma once
// A session's prepared statements by name (PREPARE, EXECUTE, DEALLOCATE).
// The map owns the records it holds: replacing a name frees the old record,
// RemoveAll and the destructor free them all, RemoveKey hands one back to
// the caller. Keys are borrowed texts (usually inside the record itself),
// compared byte for byte. One session thread uses it.
#include <cstdint>

namespace trelun {

class CTrelunMapCache {
 public:
  using RecordDeleter = void (*)(void* record);
  static constexpr int32_t kBuckets = 256;

  struct Node {
    const char* key;  // null: free
    void* value;
    uint64_t stamp;   // FILETIME of the last set
    Node* next;
  };

  // Records are freed with `deleter` (std::free when none is given).
  explicit CTrelunMapCache(RecordDeleter deleter = nullptr);
  ~CTrelunMapCache();
  CTrelunMapCache(const CTrelunMapCache&) = delete;
  CTrelunMapCache& operator=(const CTrelunMapCache&) = delete;

  // kOk (also when the name was held: the old record is freed);
  // kOutOfMemory when memory is short; kBadArgument for a null or empty
  // key.
  [[nodiscard]] int32_t SetAt(const char* key, void* value);
  void* Lookup(const char* key) const;
  // The record, now the caller's; null when absent.
  void* RemoveKey(const char* key);
  void RemoveAll();

  int32_t Count() const { return count_; }
  // The stamp of the key's entry, 0 when absent.
  uint64_t StampOf(const char* key) const;

  static uint32_t HashKey(const char* key);

  // For tests and debug builds: true when every held name sits in the
  // bucket it selects, no chain runs in a circle and the held names number
  // Count().
  [[nodiscard]] bool CheckInvariants() const;

 private:
  Node* FindNode(const char* key) const;

  RecordDeleter deleter_;
  int32_t count_ = 0;
  Node* heads_ = nullptr;  // kBuckets inline chain heads
};

}  // namespace trelun
