#pragma once
// The common head of a table node: the statement record of one target
// table of a write statement. The collecting drivers fill its row list,
// the step builders its step list; chained nodes (a statement over several
// tables) follow each other by handle. The blocks the statement took for
// the node's table (its block-lock cells, in the statement's buffer) are
// named here too, so a replay of the logged statement takes the same
// blocks again. The bytes from 64 on differ by
// statement class and belong to the statement's own records.
#include <cstddef>
#include <cstdint>

namespace trelun {

struct TableNodeHead {
  uint32_t reserved0;
  uint32_t table_entry;          // handle of the table's entry in the statement
  uint32_t block_list_head;      // handle of the statement's first block cell on this table, 0 none
  uint8_t head_kind;             // record heads of stored rows (kHeadKind...)
  uint8_t node_flags;            // kNodeValuesSetByTriggers
  uint8_t reserved14[2];
  uint32_t record_head_count;    // the row list
  uint32_t first_record_head;
  uint32_t step_count;           // the step list
  uint32_t first_step;
  uint32_t steps_applied;
  uint64_t step_tail;            // where the step list's last cell lies
  uint64_t highest_auto_increment;  // the highest value the statement stored there, 0 none
  uint32_t block_list_count;     // cells of that list
  uint32_t next_node;            // handle of the next table node, 0 none
  uint32_t select_columns;
} __attribute__((packed));
static_assert(sizeof(TableNodeHead) == 64);
static_assert(offsetof(TableNodeHead, table_entry) == 4);
static_assert(offsetof(TableNodeHead, block_list_head) == 8);
static_assert(offsetof(TableNodeHead, head_kind) == 12);
static_assert(offsetof(TableNodeHead, node_flags) == 13);
static_assert(offsetof(TableNodeHead, record_head_count) == 16);
static_assert(offsetof(TableNodeHead, first_record_head) == 20);
static_assert(offsetof(TableNodeHead, step_count) == 24);
static_assert(offsetof(TableNodeHead, first_step) == 28);
static_assert(offsetof(TableNodeHead, steps_applied) == 32);
static_assert(offsetof(TableNodeHead, step_tail) == 36);
static_assert(offsetof(TableNodeHead, highest_auto_increment) == 44);
static_assert(offsetof(TableNodeHead, block_list_count) == 52);
static_assert(offsetof(TableNodeHead, next_node) == 56);
static_assert(offsetof(TableNodeHead, select_columns) == 60);

// node_flags: a BEFORE trigger changed NEW values of an updated row, so its
// new values are no longer those of the statement's SET list alone.
inline constexpr uint8_t kNodeValuesSetByTriggers = 1;

inline TableNodeHead* AsTableNode(uint8_t* node) { return reinterpret_cast<TableNodeHead*>(node); }

}  // namespace trelun
