#pragma once
// What the descriptor operations ask of the file layer, which sits above
// the catalogue: interfaces that the storage layer implements and registers
// (tests use fakes).
#include <cstdint>

namespace trelun {

struct IndexInfo;
struct ObjectInfo;
struct ValueCell;

// The data files as the start-up check sees them.
class CatalogFileTable {
 public:
  virtual ~CatalogFileTable() = default;
  // True when file entry `file_no` exists, holds an open file object, and
  // that file holds the table or index `id`.
  virtual bool HoldsObject(uint8_t file_no, int32_t id) = 0;
  // True when file entry `file_no` exists and holds an open file object.
  virtual bool IsOpen(uint8_t file_no) = 0;
};

// What resetting a table's auto-increment counter needs, for the statement
// that resets it.
class AutoIncrementStore {
 public:
  virtual ~AutoIncrementStore() = default;
  // The largest key of the index into *key: kOk; kBtreeRootNodeInvalid when
  // the index is empty; any other code when it cannot be read.
  [[nodiscard]] virtual int32_t GetMaxKey(const IndexInfo& index, ValueCell* key) = 0;
  // Marks the table's data file changed, so that the counter is saved.
  virtual void SetFileModified(ObjectInfo& object) = 0;
};

}  // namespace trelun
