#pragma once
// Maps a column name to its column number inside one catalogue object or
// result, ignoring letter case. The bucket comes from the first 32 bytes of
// a name; the key is the whole name as a column entry holds it (64 bytes),
// so two built-in columns alike in their first 32 bytes stay apart. Filled
// while its owner is built and read afterwards without a lock.
#include <cstdint>

namespace trelun {

class CMapFieldName {
 public:
  // Bytes of a name that choose its bucket, and bytes that make its key.
  static constexpr uint32_t kHashedBytes = 32;
  static constexpr uint32_t kNameBytes = 64;
  struct Key {
    char text[kNameBytes + 8];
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
  // Empties the map; its table of n buckets is made by the first insert.
  // An owner whose map mostly stays empty (a parser's aliases: most
  // statements name none) then allocates nothing for it. Finds in the
  // empty map find nothing.
  void InitAtFirstInsert(uint32_t n);
  void RemoveAll();
  // kOk; kKeyPresent when the name was held (its number replaced);
  // kOutOfMemory when a node or the deferred table cannot be had;
  // kNotInitialised without a table; kBadArgument for a null or empty name.
  [[nodiscard]] int32_t Insert(const char* name, uint8_t column);
  // The same, but a name already held keeps its number: kKeyPresent and
  // nothing changes. Builders use it, so a duplicate column is refused.
  [[nodiscard]] int32_t InsertNew(const char* name, uint8_t column);
  // The column number, 0 when absent.
  uint8_t Find(const char* name) const;
  void Remove(const char* name);

  // Fills the upper-cased, zero-padded key of `name` (64 bytes) and gives
  // its bucket: the sum of the first 32 bytes, each taken as signed (a to z
  // counted from 'a', 'A' to '`' from 'A', '{' to DEL from 'P', every other
  // byte as itself, so bytes above 127 lower it), modulo the bucket count.
  // The map has a table.
  uint32_t HashName(const char* name, Key* key) const;
  int32_t BucketCount() const { return bucket_count_; }

  // For tests and debug builds: true when every held name sits in the
  // bucket it selects and no chain runs in a circle.
  [[nodiscard]] bool CheckInvariants() const;

 private:
  Node* FindNode(const char* name) const;
  int32_t Put(const char* name, uint8_t column, bool replace);

  int32_t bucket_count_ = 0;
  Node** buckets_ = nullptr;
  uint32_t deferred_buckets_ = 0;  // InitAtFirstInsert's n until the table is made
};

}  // namespace trelun
