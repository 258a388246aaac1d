#pragma once
// The table slots of a statement: every table it names gets one, and the
// slot's 1-based index is the table number that all parse records use. A
// slot keeps the names as written, the alias, the kind of reference, the
// query block it belongs to and the catalogue object found for the name.
// The first eight slots live inside the parser object; more move to the
// heap, each growth doubling the room.
#include <cstdint>

#include "core/session/from_records.h"

namespace trelun {

struct ObjectInfo;
class CDictionaryManage;


struct TableSlot {
  char schema[68];
  char name[68];
  char alias[72];
  ObjectInfo* object;  // null for a derived table and a name the catalogue does not know
  uint8_t kind;
  uint8_t level;       // the parser's query depth when the slot was made
  uint8_t block;       // the query block it belongs to
  uint8_t from_list;   // made for a reference of a FROM list
};

// Finds the catalogue object of a table name: 0 with the object, 302 when
// the catalogue does not know it, or the lookup's own failure.
class TableObjectLookup {
 public:
  virtual ~TableObjectLookup() = default;
  [[nodiscard]] virtual int32_t Find(const char* schema, const char* name, uint8_t databaseNo,
                                     ObjectInfo*& object) const = 0;
  // The name of database `databaseNo` into `out` (65 bytes: a name of 64
  // and its NUL); false when there is none.
  virtual bool DatabaseName(uint8_t /*databaseNo*/, char* /*out*/) const { return false; }
};

// The lookup through the dictionary: an empty schema means the current
// database.
class DictionaryTableLookup final : public TableObjectLookup {
 public:
  explicit DictionaryTableLookup(const CDictionaryManage& dictionary) : dictionary_(dictionary) {}
  [[nodiscard]] int32_t Find(const char* schema, const char* name, uint8_t databaseNo,
                             ObjectInfo*& object) const override;
  bool DatabaseName(uint8_t databaseNo, char* out) const override;

 private:
  const CDictionaryManage& dictionary_;
};

class TableSlotArray {
 public:
  static constexpr int32_t kInlineSlots = 8;

  TableSlotArray() = default;
  ~TableSlotArray();
  TableSlotArray(const TableSlotArray&) = delete;
  TableSlotArray& operator=(const TableSlotArray&) = delete;

  TableSlot& operator[](int32_t index) { return slots_[index]; }
  const TableSlot& operator[](int32_t index) const { return slots_[index]; }
  int32_t Capacity() const { return capacity_; }
  // Makes room for `count` + 1 slots; false when memory runs out.
  [[nodiscard]] bool Reserve(int32_t count);

 private:
  TableSlot inline_[kInlineSlots] = {};
  TableSlot* slots_ = inline_;
  int32_t capacity_ = kInlineSlots;
};

}  // namespace trelun
