#include "core/session/join_tree.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

int32_t StoreNode(CBaseBson& document, const JoinNode& node, uint32_t& offset) {
  uint8_t* place = nullptr;
  if (AllocRecord(document, sizeof node, place, offset) != kOk) return kOutOfMemory;
  StoreRecord(place, node);
  return kOk;
}

JoinNode LoadNode(CBaseBson& document, uint32_t offset) {
  const uint8_t* place = StatementRecordAddress(document, offset);
  return place == nullptr ? JoinNode{} : LoadRecord<JoinNode>(place);
}

// `left` AND `right` as a new node (either may be 0: the other stands).
int32_t AndNode(CBaseBson& document, uint32_t left, uint32_t right, uint32_t& root) {
  if (left == 0 || right == 0) {
    root = left != 0 ? left : right;
    return kOk;
  }
  uint8_t* place = nullptr;
  uint32_t node = 0;
  if (AllocRecord(document, sizeof(CondNodeRecord), place, node) != kOk) return kOutOfMemory;
  StoreRecord(place, CondNodeRecord{kOperandIsNode, kOperandIsNode, 0, kConnectiveAnd, left, right});
  root = node;
  return kOk;
}

}  // namespace

int32_t MergeJoinConditions(CBaseBson& document, uint32_t where, uint32_t innerConds, uint32_t outerConds,
                            bool hasJoinTree, uint32_t clauses) {
  uint32_t root = where;
  if (int32_t code = AndNode(document, root, innerConds, root); code != kOk) return code;
  uint8_t merge = kOuterMergeNone;
  if (outerConds != 0) {
    merge = root == 0 ? kOuterMergeWholeWhere : (hasJoinTree ? kOuterMergeAndedWithTree : kOuterMergeNone);
    if (int32_t code = AndNode(document, outerConds, root, root); code != kOk) return code;
  }
  uint8_t* place = StatementRecordAddress(document, clauses);
  if (place == nullptr) return kNullArgument;
  BlockClauses b = LoadRecord<BlockClauses>(place);
  b.where = root;
  b.outer_merge = merge;
  StoreRecord(place, b);
  return kOk;
}

int32_t MakeJoinLeaf(CBaseBson& document, uint8_t kind, uint8_t number, uint32_t& offset) {
  if (number == 0 || number > kMaxJoinTables) return kPlanTooManyTables;
  JoinNode leaf{};
  leaf.kind = kJoinNodeLeaf;
  SetJoinMask(leaf, uint64_t{1} << (number - 1));
  SetLeaf(leaf, kind, number);
  return StoreNode(document, leaf, offset);
}

int32_t MakeJoinNode(CBaseBson& document, uint8_t kind, uint32_t condition, uint32_t left, uint32_t right,
                     uint32_t& offset) {
  const JoinNode l = LoadNode(document, left);
  const JoinNode r = LoadNode(document, right);
  if ((JoinMask(l) & JoinMask(r)) != 0) return kSelectSyntaxError;
  JoinNode node{};
  node.kind = kJoinNodeJoin;
  SetJoinMask(node, JoinMask(l) | JoinMask(r));
  node.join_kind = kind == kJoinRight ? kJoinLeft : kind;
  node.condition = condition;
  node.left = kind == kJoinRight ? right : left;
  node.right = kind == kJoinRight ? left : right;
  return StoreNode(document, node, offset);
}

int32_t CompleteJoinTree(CBaseBson& document, uint32_t firstRef, uint32_t& root) {
  uint64_t mask = root == 0 ? 0 : JoinMask(LoadNode(document, root));
  for (uint32_t refOffset = firstRef; refOffset != 0;) {
    const uint8_t* refPlace = StatementRecordAddress(document, refOffset);
    if (refPlace == nullptr) break;
    const TableRef ref = LoadRecord<TableRef>(refPlace);
    refOffset = ref.next;
    if (ref.table_number == 0 || ref.table_number > kMaxJoinTables) return kPlanTooManyTables;
    const uint64_t bit = uint64_t{1} << (ref.table_number - 1);
    if ((mask & bit) != 0) continue;
    uint32_t leafOffset = 0;
    if (int32_t code = MakeJoinLeaf(document, ref.kind, ref.table_number, leafOffset); code != kOk) return code;
    if (root == 0) {
      root = leafOffset;
      mask = bit;
      continue;
    }
    JoinNode join{};
    join.kind = kJoinNodeJoin;
    join.join_kind = kJoinInner;
    SetJoinMask(join, mask | bit);
    join.left = root;
    join.right = leafOffset;
    uint32_t joinOffset = 0;
    if (int32_t code = StoreNode(document, join, joinOffset); code != kOk) return code;
    root = joinOffset;
    mask |= bit;
  }
  return kOk;
}

int32_t MakeColumnEquality(CBaseBson& document, uint8_t left, uint8_t right, const char* column,
                           uint32_t& condition) {
  constexpr uint8_t kOpEquals = 20;
  const auto length = static_cast<uint32_t>(std::strlen(column));
  uint32_t trees[2] = {};
  const uint8_t tables[2] = {left, right};
  for (int side = 0; side < 2; ++side) {
    uint8_t* place = nullptr;
    uint32_t operand = 0;
    if (AllocRecord(document, sizeof(OperandRecord) + length + 1, place, operand) != kOk) return kOutOfMemory;
    OperandRecord head{};
    head.kind = static_cast<uint8_t>(OperandKind::kColumn);
    head.table_number = tables[side];
    head.length = static_cast<int32_t>(length + 1);
    StoreRecord(place, head);
    std::memcpy(place + sizeof head, column, length + 1);
    ExprNodeRecord node{};
    node.left_kind = kOperandIsValue;
    node.right_kind = kNoRightOperand;
    node.left = operand;
    if (AllocRecord(document, sizeof node, place, trees[side]) != kOk) return kOutOfMemory;
    StoreRecord(place, node);
  }
  ConditionPredicate predicate{};
  predicate.code = kOpEquals;
  predicate.left_class = 1;
  predicate.right_class = 1;
  predicate.outer_side = 1;
  predicate.left = trees[0];
  predicate.right = trees[1];
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (AllocRecord(document, sizeof predicate, place, offset) != kOk) return kOutOfMemory;
  StoreRecord(place, predicate);
  const CondNodeRecord node{0, kNoRightOperand, 0, 0, offset, 0};
  if (AllocRecord(document, sizeof node, place, condition) != kOk) return kOutOfMemory;
  StoreRecord(place, node);
  return kOk;
}

}  // namespace trelun
