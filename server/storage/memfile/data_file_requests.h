#pragma once
// The request records that data file operations take. They are filled by
// the table kinds, the executor and the block work that later parts of the
// storage layer build; the interface only names them.
#include <cstdint>

namespace trelun {

struct RowImage;           // a row's bytes with its DataID
struct RecordReadRequest;  // one row read: the reader's snapshot, the row, a result field
struct RollbackRequest;    // a row image for the rollback zone
struct ScanCursor;         // a block-list node and a slot cursor
struct BlockAllocation;    // how a block was taken: number, address, map entry, state
struct RowList;            // rows placed together
struct ReadBlockResult;    // rows appended by ReadBlockRows, a done flag

}  // namespace trelun
