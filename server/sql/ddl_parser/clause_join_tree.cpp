#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/clause_helpers.h"
#include "server/sql/front/expression_steps.h"
#include "core/session/from_records.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

int32_t NewNode(CParseSql& parser, const JoinNode& node, uint32_t& offset) {
  uint8_t* place = nullptr;
  if (AllocRecord(*parser.arena, sizeof node, place, offset) != kOk) return kOutOfMemory;
  StoreRecord(place, node);
  return kOk;
}

}  // namespace

int32_t BuildJoinTree(CParseSql& parser, uint32_t firstRef, uint32_t& root) {
  CServiceBson& arena = *parser.arena;
  uint64_t mask = 0;
  if (const uint8_t* place = RecordAddress(arena, root); place != nullptr) mask = JoinMask(LoadRecord<JoinNode>(place));
  for (uint32_t refOffset = firstRef; refOffset != 0;) {
    const uint8_t* refPlace = RecordAddress(arena, refOffset);
    if (refPlace == nullptr) break;
    const TableRef ref = LoadRecord<TableRef>(refPlace);
    refOffset = ref.next;
    if (ref.table_number == 0 || ref.table_number > kMaxJoinTables) return kPlanTooManyTables;
    const uint64_t bit = uint64_t{1} << (ref.table_number - 1);
    if ((mask & bit) != 0) continue;
    JoinNode leaf{};
    leaf.kind = kJoinNodeLeaf;
    SetJoinMask(leaf, bit);
    SetLeaf(leaf, ref.kind, ref.table_number);
    uint32_t leafOffset = 0;
    if (int32_t code = NewNode(parser, leaf, leafOffset); code != kOk) return code;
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
    if (int32_t code = NewNode(parser, join, joinOffset); code != kOk) return code;
    root = joinOffset;
    mask |= bit;
  }
  return kOk;
}

}  // namespace trelun
