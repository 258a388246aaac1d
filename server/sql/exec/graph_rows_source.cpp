/*
 * Hands out data ids group by group: Next has StackGroup load a chain's handles, then pops them
 * from the top, reads each record again and drops ids already in returned_. Open resets all of
 * this state for a new pass.
 */
#include "server/sql/exec/graph_rows_source.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"

namespace trelun {

int32_t GraphRowsSource::Open() {
  group_ = 0;
  stack_.clear();
  left_ = 0;
  returned_.Clear();
  end_ = false;
  return kOk;
}

bool GraphRowsSource::RecordAt(uint32_t handle, GraphNodeRecord& record) const {
  const uint32_t page = GraphRecordPage(handle);
  if (page >= result_.PageCount()) return false;
  const std::span<const uint8_t> bytes = result_.Page(page);
  const size_t offset = GraphRecordOffset(handle);
  // The offset is checked first so that the unsigned subtraction cannot wrap. Offset 80 in a
  // 96-byte page leaves 16 bytes, too few for a 24-byte record.
  if (offset > bytes.size() || bytes.size() - offset < sizeof record) return false;
  std::memcpy(&record, bytes.data() + offset, sizeof record);
  return true;
}

size_t GraphRowsSource::MostRecords() const {
  size_t most = 0;
  for (uint32_t page = 0; page < result_.PageCount(); ++page) most += result_.Page(page).size() / sizeof(GraphNodeRecord);
  return most;
}

int32_t GraphRowsSource::StackGroup() {
  stack_.clear();
  const size_t most = MostRecords();
  GraphNodeRecord record{};
  for (uint32_t handle = result_.GroupHead(group_); handle != 0; handle = record.next) {
    // Bounds the walk: a looping chain reaches this limit instead of growing the stack forever.
    if (stack_.size() >= most) return kInvalidData;
    try {
      stack_.push_back(handle);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    // A handle without a record ends its chain; it gives no row.
    if (!RecordAt(handle, record)) break;
  }
  left_ = stack_.size();
  return kOk;
}

int32_t GraphRowsSource::Next(SourceRow& row) {
  row = SourceRow{};
  while (!end_) {
    if (left_ == 0) {
      if (group_ >= result_.GroupCount()) {
        end_ = true;
        break;
      }
      if (const int32_t code = StackGroup(); code != kOk) return code;
      // An empty group leaves left_ at 0, so the loop simply moves on to the next one.
      ++group_;
      continue;
    }
    GraphNodeRecord record{};
    if (!RecordAt(stack_[--left_], record) || record.valid == 0) continue;
    const uint64_t id = side_ == GraphSide::kRelation ? record.relation_data_id : record.node_data_id;
    const auto key = static_cast<int64_t>(id);
    if (id == 0 || returned_.Contains(key)) continue;
    if (!returned_.Insert(key)) return kOutOfMemory;
    row.id = id;
    return kOk;
  }
  // The end is reported with kOk too; row then still has its default state.
  return kOk;
}

}  // namespace trelun
