#include "server/storage/tablekinds/target_rows.h"

#include <unordered_set>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/storage/tablekinds/record_head_walk.h"
#include "server/storage/tablekinds/statement_access.h"
#include "server/storage/tablekinds/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// LIMIT's window over the rows taken, counted from 1.
class LimitWindow {
 public:
  explicit LimitWindow(const TargetLimit& limit)
      : m_skip(limit.offset > 0 ? limit.offset : 0), m_left(limit.count > 0 ? limit.count : -1) {}
  bool Done() const { return m_left == 0; }
  // Whether the next row is taken.
  bool Take() {
    if (m_skip > 0) {
      --m_skip;
      return false;
    }
    if (m_left > 0) --m_left;
    return true;
  }

 private:
  int64_t m_skip;
  int64_t m_left;
};

[[nodiscard]] int32_t NewHead(CExecuteContext& context, uint8_t* table_node, const TargetCollection& collection,
                              uint64_t data_id, RecordHeadRecord** head) {
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  if (const int32_t code = context.arena->AllocNodeSpace(place, handle); code != kOk) return code;
  *head = reinterpret_cast<RecordHeadRecord*>(place);
  **head = RecordHeadRecord{};
  (*head)->kind = static_cast<uint8_t>(collection.kind);
  (*head)->data_id = data_id;
  return collection.sink->Append(context, table_node, handle);
}

// Reads the row; a row gone keeps DataID 0, a row changed since the query
// that no longer matches is skipped. *kept when it still counts.
[[nodiscard]] int32_t ReadTarget(CExecuteContext& context, const TargetCollection& collection,
                                 RecordHeadRecord& head, bool* kept) {
  TargetRead read = TargetRead::kAsRead;
  if (const int32_t code = collection.reader->ReadForChange(context, head, &read); code != kOk) return code;
  *kept = true;
  if (read == TargetRead::kGone) {
    head.data_id = 0;
    *kept = false;
  } else if (read == TargetRead::kChangedSinceRead && collection.recheck != nullptr) {
    const RowSource image{RowSourceKind::kStoredImage, head.old_length,
                          ArenaItemSized(context, head.old_image, head.old_length)};
    if (image.data == nullptr) return kNullArgument;
    bool matches = false;
    if (const int32_t code = collection.recheck->Matches(context, image, &matches); code != kOk) return code;
    if (!matches) {
      head.flags = static_cast<uint8_t>(head.flags | kRecordHeadSkipped);
      *kept = false;
    }
  }
  return kOk;
}

}  // namespace

int32_t CollectTargetRows(CExecuteContext& context, uint8_t* table_node, const TargetCollection& collection,
                          uint32_t* matched) {
  *matched = 0;
  if (context.arena == nullptr || collection.rows == nullptr || collection.reader == nullptr ||
      collection.sink == nullptr) {
    return kNullArgument;
  }
  // A join meets a target row once per partner row; only multi-table
  // statements pay for the set.
  std::unordered_set<uint64_t> seen;
  LimitWindow window(collection.limit);
  while (!window.Done()) {
    uint64_t data_id = 0;
    bool more = false;
    if (const int32_t code = collection.rows->Next(&data_id, &more); code != kOk) return code;
    if (!more) break;
    if (!window.Take()) continue;
    if (data_id == 0) continue;
    if (collection.joined && !seen.insert(data_id).second) continue;
    RecordHeadRecord* head = nullptr;
    if (const int32_t code = NewHead(context, table_node, collection, data_id, &head); code != kOk) return code;
    bool kept = false;
    if (const int32_t code = ReadTarget(context, collection, *head, &kept); code != kOk) return code;
    if (kept) ++*matched;
  }
  return kOk;
}

int32_t CountUpdateRows(CExecuteContext& context, uint8_t* table_node, UpdateCounts* counts) {
  *counts = UpdateCounts{};
  return ForEachRecordHead(context, table_node, [&](RecordHeadRecord& head, uint32_t) {
    if (head.data_id == 0) return kOk;
    if (IsLiveRecordHead(head)) {
      ++counts->matched;
      ++counts->changed;
    } else if ((head.flags & kRecordHeadUnchanged) != 0) {
      ++counts->matched;
    }
    return kOk;
  });
}

}  // namespace trelun
