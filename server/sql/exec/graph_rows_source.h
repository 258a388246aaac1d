#pragma once
// The rows of a graph table that a graph traversal collected, handed to
// the query driver by data id. The traversal leaves result groups, each a
// chain of node records in pages of its own; a group's records come out in
// reverse chain order, and a data id reached through several groups (or
// twice in one) comes out once per pass.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "server/sql/evaluator/integer_probe_set.h"
#include "server/sql/exec/row_iterator.h"

namespace trelun {

// One record of a traversal's chain, as it lies in a page (any alignment).
struct GraphNodeRecord {
  uint64_t node_data_id;
  uint64_t relation_data_id;
  uint32_t next;   // handle of the next record of the chain; 0 ends it
  uint32_t valid;  // 0: the traversal dropped the record
};
static_assert(sizeof(GraphNodeRecord) == 24);
static_assert(offsetof(GraphNodeRecord, node_data_id) == 0);
static_assert(offsetof(GraphNodeRecord, relation_data_id) == 8);
static_assert(offsetof(GraphNodeRecord, next) == 16);
static_assert(offsetof(GraphNodeRecord, valid) == 20);

// A record's handle: the page in its upper 16 bits, the byte offset in
// the page in its lower 16.
inline constexpr uint32_t GraphRecordPage(uint32_t handle) { return handle >> 16; }
inline constexpr uint32_t GraphRecordOffset(uint32_t handle) { return handle & 0xFFFFu; }

// What a finished traversal holds; the graph traversal object provides it.
class GraphTraversalResult {
 public:
  virtual uint32_t GroupCount() const = 0;
  // The handle of the first record of group `group` (below GroupCount).
  virtual uint32_t GroupHead(uint32_t group) const = 0;
  virtual uint32_t PageCount() const = 0;
  // The bytes of page `page` (below PageCount).
  virtual std::span<const uint8_t> Page(uint32_t page) const = 0;

 protected:
  ~GraphTraversalResult() = default;
};

// Which data id of a record the table reference reads.
enum class GraphSide : uint8_t {
  kNode,      // a graph node table
  kRelation,  // a graph relation table
};

class GraphRowsSource final : public RowIterator {
 public:
  GraphRowsSource(const GraphTraversalResult& result, GraphSide side) : result_(result), side_(side) {}

  // Back to the first group, with no data id returned yet: an inner table
  // opened again for the next outer row gives its rows again.
  [[nodiscard]] int32_t Open() override;
  // The next data id not yet returned. kInvalidData for a chain that
  // loops (longer than its pages can hold); kOutOfMemory.
  [[nodiscard]] int32_t Next(SourceRow& row) override;

 private:
  // The record of `handle`; false when its page or its bytes lie beyond
  // the traversal's pages.
  bool RecordAt(uint32_t handle, GraphNodeRecord& record) const;
  // Stacks the handles of group `group_`'s chain.
  [[nodiscard]] int32_t StackGroup();
  size_t MostRecords() const;

  const GraphTraversalResult& result_;
  GraphSide side_;
  uint32_t group_ = 0;
  std::vector<uint32_t> stack_;  // the current group's handles, in chain order
  size_t left_ = 0;              // handles of stack_ not yet handed out (from its top)
  IntegerProbeSet returned_;
};

}  // namespace trelun
