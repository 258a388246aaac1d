#include "server/sql/statement_rows/target_rows.h"

#include <unordered_set>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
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
// that no longer matches is skipped. *kept when it still counts; *moved when
// another transaction committed under it since the query read it.
[[nodiscard]] int32_t ReadTarget(CExecuteContext& context, const TargetCollection& collection,
                                 RecordHeadRecord& head, bool* kept, bool* moved) {
  TargetRead read = TargetRead::kAsRead;
  if (const int32_t code = collection.reader->ReadForChange(context, head, &read); code != kOk) return code;
  *kept = true;
  *moved = read != TargetRead::kAsRead;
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

// The rounds of one collection: the first over the query's rows as they
// are, the later ones over the rows a query run again finds that were not
// collected yet.
class TargetRounds {
 public:
  TargetRounds(CExecuteContext& context, uint8_t* table_node, const TargetCollection& collection)
      : m_context(context), m_node(table_node), m_in(collection), m_window(collection.limit) {}
  ~TargetRounds() {
    if (m_ran_again) m_in.rows->EndRounds(m_context);
  }
  TargetRounds(const TargetRounds&) = delete;
  TargetRounds& operator=(const TargetRounds&) = delete;

  [[nodiscard]] int32_t Collect(uint32_t* matched) {
    bool moved = false;
    if (const int32_t code = Round(matched, &moved); code != kOk) return code;
    if (!moved || !CanRunAgain()) return kOk;
    if (const int32_t code = TakeCollected(); code != kOk) return code;
    for (uint32_t round = 1; moved; ++round) {
      if (round > kMaxRounds) return kRowsKeptChanging;
      m_ran_again = true;
      if (const int32_t code = m_in.rows->RunAgain(m_context); code != kOk) {
        return code == kUnderDevelopment ? kOk : code;
      }
      if (const int32_t code = Round(matched, &moved); code != kOk) return code;
    }
    return kOk;
  }

 private:
  // Rounds after the first; a row that keeps changing under every one
  // ends the statement rather than the wait for it.
  static constexpr uint32_t kMaxRounds = 16;

  // LIMIT counts the rows of the first query, and a join meets a target row
  // once per partner: both keep the first query's rows.
  bool CanRunAgain() const { return !m_in.joined && m_in.limit.offset <= 0 && m_in.limit.count <= 0; }

  // The rows collected so far and still there (a row gone keeps DataID 0).
  [[nodiscard]] int32_t TakeCollected() {
    return ForEachRecordHead(m_context, m_node, [&](RecordHeadRecord& head, uint32_t) {
      const uint64_t data_id = head.data_id;  // the head is packed: no reference into it
      m_seen.insert(data_id);
      return kOk;
    });
  }

  [[nodiscard]] int32_t Round(uint32_t* matched, bool* moved) {
    *moved = false;
    const bool once = m_in.joined || m_ran_again;
    while (!m_window.Done()) {
      uint64_t data_id = 0;
      bool more = false;
      if (const int32_t code = m_in.rows->Next(&data_id, &more); code != kOk) return code;
      if (!more) break;
      if (!m_ran_again && !m_window.Take()) continue;
      if (data_id == 0) continue;
      if (once && !m_seen.insert(data_id).second) continue;
      RecordHeadRecord* head = nullptr;
      if (const int32_t code = NewHead(m_context, m_node, m_in, data_id, &head); code != kOk) return code;
      bool kept = false;
      bool row_moved = false;
      if (const int32_t code = ReadTarget(m_context, m_in, *head, &kept, &row_moved); code != kOk) return code;
      if (m_ran_again) {
        const uint64_t lies_at = head->data_id;
        if (lies_at == 0) {
          // Gone: its slot may be given to a new row, which a later run
          // then finds under the same DataID, and that row is to be taken.
          m_seen.erase(data_id);
        } else {
          // A row that moved is where it lies now: met again, it is the same.
          m_seen.insert(lies_at);
        }
      }
      if (kept) ++*matched;
      *moved = *moved || row_moved;
    }
    return kOk;
  }

  CExecuteContext& m_context;
  uint8_t* m_node;
  const TargetCollection& m_in;
  LimitWindow m_window;
  // Only multi-table statements and later rounds pay for the set.
  std::unordered_set<uint64_t> m_seen;
  bool m_ran_again = false;
};

}  // namespace

int32_t ITargetRowSet::RunAgain(CExecuteContext&) { return kUnderDevelopment; }

int32_t CollectTargetRows(CExecuteContext& context, uint8_t* table_node, const TargetCollection& collection,
                          uint32_t* matched) {
  *matched = 0;
  if (context.arena == nullptr || collection.rows == nullptr || collection.reader == nullptr ||
      collection.sink == nullptr) {
    return kNullArgument;
  }
  TargetRounds rounds(context, table_node, collection);
  return rounds.Collect(matched);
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
