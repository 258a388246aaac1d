// The key a hash join groups the table's rows by: the equalities of the
// condition's AND level between a column of the table and an expression
// over the tables already joined, whatever the indexes.
#include <cstring>
#include <utility>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {


// Entry k of parts and entry k of predicates come from the same equality; only the first count
// entries are filled.
struct HashKey {
  KeyRange parts[kCandidateKeyParts] = {};
  uint32_t predicates[kCandidateKeyParts] = {};
  int32_t count = 0;
};

// Keeps a column to one key part: for a = x AND a = y the first equality met becomes the part, and
// the second is never marked consumed.
bool Taken(const HashKey& key, uint8_t column) {
  for (int32_t k = 0; k < key.count; ++k) {
    if (key.parts[k].column == column) return true;
  }
  return false;
}

// Descends only through unnegated AND and single nodes, since an equality under OR or a negation
// need not hold for a matching row. With t.a = s.x AND (t.b = s.y OR t.b = s.z), only a enters the
// key. An unreadable or too deep node just adds no parts.
void CollectEqualities(AccessPlanState& plan, uint32_t node, uint32_t depth, HashKey& key) {
  const uint8_t* place = plan.evaluator.At(node, sizeof(CondNodeRecord));
  if (place == nullptr || depth > kMaxExpressionDepth) return;
  const auto n = LoadRecord<CondNodeRecord>(place);
  if (n.negation != 0 || (n.connective != kConnectiveAnd && n.connective != kConnectiveSingle)) return;
  for (const auto& [kind, handle] : {std::pair{n.left_kind, n.left}, std::pair{n.right_kind, n.right}}) {
    if (kind == kCondOperandNode && handle != 0) CollectEqualities(plan, handle, depth + 1, key);
    JoinEquality equality;
    // Once the key is full, further equalities are passed over and stay out of the consumed set.
    if (kind != kCondOperandPredicate || handle == 0 || key.count == kCandidateKeyParts) continue;
    if (!ReadJoinEquality(plan, handle, equality) || Taken(key, equality.column)) continue;
    KeyRange& part = key.parts[key.count];
    part.column = equality.column;
    part.code = kKindEqual;
    part.value_type = equality.value_type;
    part.low_class = equality.column_class;
    part.low_expression = equality.value;
    // The part carries an expression, not a computed value.
    part.low.type = ValueType::NoRow;
    key.predicates[key.count++] = handle;
  }
}

}  // namespace

// Finding no equality is not an error: it returns kOk and leaves plan.result as it was.
int32_t WriteHashKey(AccessPlanState& plan) {
  HashKey key;
  CollectEqualities(plan, plan.condition, 0, key);
  if (key.count == 0) return kOk;
  uint8_t* place = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(*plan.arena, IndexAccessRecordSize(static_cast<uint32_t>(key.count)), place, handle) != kOk) {
    return kOutOfMemory;
  }
  IndexAccessRecord record{};
  record.key_type = kKeyTypeNoIndex;
  record.part_count = static_cast<uint8_t>(key.count);
  for (int32_t k = 0; k < key.count; ++k) record.key_columns[k] = key.parts[k].column;
  StoreRecord(place, record);
  for (int32_t k = 0; k < key.count; ++k) StoreRecord(place + KeyRangeOffset(static_cast<uint32_t>(k)), key.parts[k]);
  // Predicates are consumed only once the record holding their parts exists; plan.result is set
  // last, so a failed Add leaves it unchanged.
  for (int32_t k = 0; k < key.count; ++k) {
    if (int32_t code = plan.consumed.Add(key.predicates[k]); code != kOk) return code;
  }
  plan.result = handle;
  return kOk;
}

}  // namespace trelun
