#pragma once
// Maps a column name to its column number inside one catalogue object or
// result, ignoring letter case; at most the first 32 bytes of a name count.
// Filled while its owner is built and read afterwards without a lock.
#include <cstdint>

namespace trelun {

class CMapFieldName {
 public:
  static constexpr uint32_t kNameBytes = 32;
  struct Key {
    char text[36];
  };
  struct Node {
    Key name;
    uint8_t column;
    Node* next;
  };

  CMapFieldName() = default;
  ~CMapFieldName() { RemoveAll(); }
  CMapFieldName(const CMapFieldName&) = delete;
  CMapFieldName& operator=(const CMapFieldName&) = delete;

  // Empties the map, then makes n buckets (8 when n is below 9). kOk;
  // kOutOfMemory without memory for the table.
  [[nodiscard]] int32_t Init(uint32_t n);
  void RemoveAll();
  // kOk; kKeyPresent when the name was held (its number replaced);
  // kOutOfMemory when a node cannot be had; kNotInitialised without a
  // table; kBadArgument for a null or empty name.
  [[nodiscard]] int32_t Insert(const char* name, uint8_t column);
  // The column number, 0 when absent.
  uint8_t Find(const char* name) const;
  void Remove(const char* name);

  // Fills the upper-cased, zero-padded key of `name` and gives its bucket.
  // The map has a table.
  uint32_t HashName(const char* name, Key* key) const;
  int32_t BucketCount() const { return bucket_count_; }

  // For tests and debug builds: true when every held name sits in the
  // bucket it selects and no chain runs in a circle.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  Node* FindNode(const char* name) const;

  int32_t bucket_count_ = 0;
  Node** buckets_ = nullptr;
};

}  // namespace trelun
