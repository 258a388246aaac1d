#pragma once
// The row list of each table node of a write statement: the record heads
// the collecting drivers made for the node, in collection order. Heads are
// the 48-byte nodes of the statement arena's node sections, made one after
// the other, so a list is its first head and its count (both kept in the
// table node): the walk goes on inside a section, and past a section's
// marked last head at the first head of the section it names next. The
// list travels with the statement's buffer (to the redo log and to peers)
// and is walked there the same way.
//
// A node's heads must be made without another node's heads between them:
// the drivers collect one node's rows before the next node's.
//
// One object serves one statement on one thread: it keeps the walk in
// progress.
#include <cstdint>

#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/target_rows.h"

namespace trelun {

class StatementRowLists final : public IRecordHeadList, public IRecordHeadSink {
 public:
  // IRecordHeadSink: the head becomes the last of the node's list. A head
  // that does not follow the list's last one is refused
  // (kRecordHeaderInvalid): the list could not be walked to it.
  [[nodiscard]] int32_t Append(CExecuteContext& context, uint8_t* table_node, uint32_t handle) override;

  // IRecordHeadList. A list that breaks before its count (a handle naming
  // no whole head) gives kRecordHeaderInvalid; so does a count larger than
  // the arena could hold.
  [[nodiscard]] int32_t MoveFirst(CExecuteContext& context, uint8_t* table_node, uint32_t* count) override;
  [[nodiscard]] int32_t NextRecordHead(RecordHeadRecord** head, uint32_t* handle) override;

 private:
  const CExecuteContext* walk_context_ = nullptr;
  uint32_t next_ = 0;  // handle of the next head of the walk
  uint32_t left_ = 0;
  // The last head appended and the node it went to.
  const uint8_t* last_node_ = nullptr;
  uint32_t last_head_ = 0;
};

// The handle of the head that follows the head at `handle` in its arena
// (0 when the arena names no section after it).
uint32_t FollowingRecordHead(const CExecuteContext& context, uint32_t handle);

}  // namespace trelun
