#pragma once
// A write statement's changes as steps: 28-byte cells of the statement
// arena, one list per table node (its count and first cell in the node).
// Steps are chained by handle, so the list travels with the statement's
// buffer to the redo log and to peers and is walked there the same way.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelun {

enum class StepKind : uint8_t {
  kEmpty = 0,
  kInsertRow = 3,
  kDeleteRow = 4,
  kUpdateRow = 5,
  kInsertIndex = 6,        // keys of an inserted row into one index
  kDeleteIndex = 7,        // keys of a deleted row from one index
  kUpdateInsertIndex = 8,  // new keys of an updated row
  kUpdateDeleteIndex = 9,  // old keys of an updated row
  kTreeCheck10 = 10,
  kTreeCheck11 = 11,
  kTreeCheck12 = 12,
  kLinkRelation = 13,      // a graph relation into its nodes' chains
  kUnlinkRelation = 14,
};

constexpr bool IsRowStep(StepKind kind) { return kind >= StepKind::kInsertRow && kind <= StepKind::kUpdateRow; }
constexpr bool IsIndexStep(StepKind kind) {
  return kind >= StepKind::kInsertIndex && kind <= StepKind::kUpdateDeleteIndex;
}

struct StepRecord {
  uint8_t kind;          // StepKind
  uint8_t cell_mark;     // the arena's section mark of the cell
  uint8_t reserved2[2];
  uint32_t record_head;  // handle of the row's record head
  uint32_t next_step;    // handle of the next step of the list, 0 at its end
  uint8_t payload[16];   // by kind, below

  // Index steps: the index's id.
  uint32_t index_id() const { return Load<uint32_t>(0); }
  void set_index_id(uint32_t id) { Store(0, id); }
  // Update-row steps: the row the update moves to, 0 in place.
  uint64_t replacement() const { return Load<uint64_t>(0); }
  void set_replacement(uint64_t id) { Store(0, id); }
  // Graph steps: the relation's start and end nodes.
  uint64_t start_node() const { return Load<uint64_t>(0); }
  uint64_t end_node() const { return Load<uint64_t>(8); }
  void set_nodes(uint64_t start, uint64_t end) {
    Store(0, start);
    Store(8, end);
  }

 private:
  template <typename T>
  T Load(size_t at) const {
    T v;
    std::memcpy(&v, payload + at, sizeof v);
    return v;
  }
  template <typename T>
  void Store(size_t at, T v) {
    std::memcpy(payload + at, &v, sizeof v);
  }
} __attribute__((packed));
static_assert(sizeof(StepRecord) == 28);
static_assert(offsetof(StepRecord, record_head) == 4);
static_assert(offsetof(StepRecord, next_step) == 8);
static_assert(offsetof(StepRecord, payload) == 12);

}  // namespace trelun
