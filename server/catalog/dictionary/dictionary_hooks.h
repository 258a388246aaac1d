#pragma once
// What the dictionary asks of layers above it, through interfaces that
// those layers register at start-up (tests register fakes).
#include <cstdint>

namespace trelun {

struct IndexInfo;

// The session of the calling thread: FindDatabase of an empty name stands
// for its current database.
class CurrentSessionHook {
 public:
  virtual ~CurrentSessionHook() = default;
  // True and the current database number when the calling thread runs a
  // session; false otherwise.
  virtual bool CurrentDatabaseNo(uint8_t* database_no) const = 0;
};

// The system manager's table of data files, to which RegisterIndex hands
// an index so that its file records itself in the descriptor.
class IndexFileTable {
 public:
  virtual ~IndexFileTable() = default;
  // kOk once file entry `file_no` has accepted the index;
  // kNullArgument (4) when there is no such entry; kIndexFileChanging while
  // the entry is being resized or dropped; kInstanceNotInitialized (16)
  // when the entry has no open file.
  [[nodiscard]] virtual int32_t AttachIndex(uint8_t file_no, IndexInfo* index) = 0;
};

}  // namespace trelun
