#pragma once
// What an access plan keeps while it chooses: the table and request it
// was given, its scratch pool, the candidates it makes, and its results.
// Process memory, never written into a document.
#include <cstdint>

#include "core/lists/append_list.h"
#include "core/memory/arena_pool.h"
#include "core/session/access_records.h"
#include "server/sql/evaluator/expr_evaluator.h"

namespace trelun {

class CServiceBson;
class IIndexEstimates;
struct CExecuteContext;
struct IndexInfo;
struct ObjectInfo;

inline constexpr int kCandidateKeyParts = 8;
// More candidates than this in one OR group give the group no candidate;
// more chains in one AND group: the first ones are merged, the rest dropped.
inline constexpr int kMaxGroupCandidates = 1024;
// The key class of suffix indexes.
inline constexpr uint8_t kSuffixKeyType = 25;
// An ORDER BY list of more items is not served by an index.
inline constexpr int kMaxOrderedItems = 8;

// One way of reading the table through one index (or the row id): the
// ranges of its key parts are ANDed; candidates linked by `next` form an
// OR chain whose ranges are read one after the other.
struct IndexCandidate {
  int32_t index_id = 0;
  uint8_t key_columns[kCandidateKeyParts] = {};
  uint8_t key_type = 0;
  uint8_t order_flag = 0;
  uint8_t uniqueness = 0;
  uint8_t covering = 0;
  uint8_t coverage = 0;
  uint8_t key_gap = 0;
  uint8_t scan_flags = 0;
  int64_t own_rows = 0;    // rows of this candidate's ranges; 0 not yet estimated
  int64_t chain_rows = 0;  // rows of the whole chain from here; INT64_MAX not estimable
  int64_t cost = 0;
  KeyRange* parts[kCandidateKeyParts] = {};  // null ends the usable parts
  uint32_t low_predicates[kCandidateKeyParts] = {};
  uint32_t high_predicates[kCandidateKeyParts] = {};
  IndexCandidate* next = nullptr;
  IndexInfo* index = nullptr;
  bool outer_values = false;  // a bound is known only per outer row (join key)
};

// A value bound of one predicate on one key column, once computed.
struct BoundValue {
  ValueCell cell{};
  bool known = false;
};

struct AccessPlanState {
  AccessPlanState() = default;
  AccessPlanState(const AccessPlanState&) = delete;
  AccessPlanState& operator=(const AccessPlanState&) = delete;

  CExecuteContext* context = nullptr;
  CServiceBson* arena = nullptr;
  IIndexEstimates* estimates = nullptr;

  // ---- Given by Init ----
  uint32_t condition = 0;
  const ObjectInfo* table = nullptr;
  uint8_t table_number = 0;
  uint8_t query_level = 0;
  uint32_t index_hints = 0;
  const uint8_t* join_levels = nullptr;
  uint32_t select_list = 0;
  bool grouping = false;
  bool no_covering = false;
  uint32_t table_count = 1;
  uint32_t order_list = 0;  // 0 when absent or not served
  int64_t row_limit = 0;

  // ---- The search ----
  bool join_mode = false;
  bool hash_mode = false;
  uint64_t bound_tables = 0;
  ExprEvaluator evaluator;
  CTrelunBufferPoolEx2 pool{0x2000};
  CUIntList select_columns;  // column references of the select list
  bool select_columns_built = false;

  // ---- Results ----
  uint32_t result = 0;
  double estimated_rows = 0;
  double estimated_cost = 0;
  CUIntList consumed;
};

}  // namespace trelun
