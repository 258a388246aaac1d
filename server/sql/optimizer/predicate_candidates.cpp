// The candidates of one predicate: for every index that has the
// predicate's column in its key, a candidate whose key part at the
// column's position holds the predicate's bound. An IN list gives a chain
// of equalities, the row id a lookup without index.
#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/session/condition_codes.h"
#include "core/session/statement_records.h"
#include "core/values/cell/text_order_of.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/binder/operator_result_type.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/in_list_set.h"
#include "server/sql/evaluator/json_path_references.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/optimizer/json_path_key_bounds.h"
#include "server/sql/optimizer/key_bounds.h"
#include "server/sql/optimizer/key_range_bounds.h"
#include "server/sql/optimizer/plan_steps.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"
#include "server/storage/btree/key_conditions.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// NOT BETWEEN, read as "below the low bound OR above the high bound".
constexpr uint8_t kOutside = 0xB0;

// The predicate read as "column <code> bound".
struct ColumnPredicate {
  uint32_t handle = 0;
  uint8_t code = 0;
  uint8_t column = 0;
  uint8_t column_class = 0;
  TextOrder text_order = TextOrder::kCollation;  // how the predicate compares text
  uint32_t low_expression = 0;
  uint32_t high_expression = 0;
  ValueCell low{};
  ValueCell high{};
  bool outer = false;  // a bound known only per row of another table
  const uint8_t* path = nullptr;  // a reference to a path of the extra JSON column
};

// The mirrored comparison when the column stands on the right.
uint8_t Mirrored(uint8_t code) {
  switch (code) {
    case kKindGreater: return kKindLess;
    case kKindGreaterEqual: return kKindLessEqual;
    case kKindLess: return kKindGreater;
    case kKindLessEqual: return kKindGreaterEqual;
    default: return code;
  }
}

// The comparison a NOT turns `code` into; 0 when it has no range.
uint8_t Negated(uint8_t code) {
  switch (code) {
    case kKindNotEqual: return kKindEqual;
    case kKindGreater: return kKindLessEqual;
    case kKindGreaterEqual: return kKindLess;
    case kKindLess: return kKindGreaterEqual;
    case kKindLessEqual: return kKindGreater;
    case kKindIsNotNull: return kKindIsNull;
    default: return 0;
  }
}

bool HasRange(uint8_t code) {
  switch (code) {
    case kPredicateLike: case kPredicateIn: case kPredicateNullSafeEqual: case kKindEqual: case kKindGreater: case kKindGreaterEqual:
    case kKindLess: case kKindLessEqual: case kKindBetween: case kKindIsNull: case kOutside: return true;
    default: return false;
  }
}

// The column of an expression that is one plain column of the plan's table.
bool PlainColumn(const AccessPlanState& plan, uint32_t node, ColumnReference& column) {
  if (node == 0) return false;
  const uint8_t* place = plan.evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind != kOperandIsValue || n.op != 0) return false;
  const uint8_t* record = plan.evaluator.OperandAt(n.left);
  if (record == nullptr || !IsColumnReference(record) || !IsPlanTableColumn(plan, record)) return false;
  column = LoadRecord<ColumnReference>(record);
  if (column.path_form != 0 || column.column == 0) return false;
  return column.column <= plan.table->m_nFieldNum || column.column == kRowIdColumn;
}

// The reference of an expression that is one path of the plan's table's
// extra JSON column, null for any other expression.
const uint8_t* JsonPathColumn(const AccessPlanState& plan, uint32_t node) {
  if (node == 0) return nullptr;
  const uint8_t* place = plan.evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return nullptr;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if ((n.left_kind != kOperandIsValue && n.left_kind != kOperandIsJsonDocument) || n.op != 0) return nullptr;
  const uint8_t* record = plan.evaluator.OperandAt(n.left);
  if (record == nullptr || !IsColumnReference(record) || !IsPlanTableColumn(plan, record)) return nullptr;
  const auto column = LoadRecord<ColumnReference>(record);
  return column.column == kExtraJsonColumn && column.path_form == kPathRecordFollows ? record : nullptr;
}

// Whether a bound expression can be had before the table is read:
// constants, in a join-key search columns of the tables already read, and
// columns of an outer query's row (a correlated sub-query runs again for
// each of them, with their values in hand before its tables are read).
bool BoundComputable(const AccessPlanState& plan, uint32_t expression, bool& outer) {
  outer = false;
  bool usable = true;
  const bool walked = ForEachColumnReference(plan.evaluator, expression, [&](uint32_t reference) {
    const uint8_t* record = plan.evaluator.OperandAt(reference);
    const auto c = LoadRecord<ColumnReference>(record);
    const bool outer_query = c.query_level != 0 && c.query_level < plan.query_level;
    const bool bound = outer_query || (plan.join_mode && c.table_number >= 1 && c.table_number <= 64 &&
                                       c.table_number != plan.table_number && c.query_level == plan.query_level &&
                                       (plan.bound_tables >> (c.table_number - 1) & 1) != 0);
    if (!bound) usable = false;
    outer = true;
    return usable;
  });
  return walked && usable;
}

// The value of a bound: computed now, or (join key) marked as known per row.
bool ComputeBound(AccessPlanState& plan, uint32_t expression, ValueCell& out, bool& outer) {
  bool per_row = false;
  if (!BoundComputable(plan, expression, per_row)) return false;
  out = ValueCell{};
  if (per_row) {
    out.type = ValueType::NoRow;
    outer = true;
    return true;
  }
  // Only literals (the binder has folded constant expressions into them):
  // a call is neither evaluated twice nor early.
  if (!IsConstantNode(plan.evaluator, expression)) return false;
  // A parameter's value is the execution's: the row source computes and
  // fits it when it builds its ranges, so the plan holds for any value.
  if (IsLoneFrozenValue(plan.evaluator, expression)) {
    out.type = ValueType::NoRow;
    outer = true;
    return true;
  }
  plan.evaluator.pool = &plan.evaluator.scratch;
  if (plan.evaluator.EvaluateExpression(expression, out) != kOk) return false;
  const auto marker = static_cast<uint8_t>(out.type);
  return marker != static_cast<uint8_t>(ValueType::ForeignRow) && marker != static_cast<uint8_t>(ValueType::NoRow) &&
         marker != 51;
}

// Reads the predicate as a comparison of one column of the table; false
// when it gives no range.
bool ReadColumnPredicate(AccessPlanState& plan, uint32_t handle, bool negated, ColumnPredicate& out) {
  const uint8_t* place = plan.evaluator.At(handle, sizeof(ConditionPredicate));
  if (place == nullptr) return false;
  const auto p = LoadRecord<ConditionPredicate>(place);
  // A predicate the join decides only after this table's step bounds
  // nothing here.
  if (plan.join_levels != nullptr && plan.table_number != 0 && p.join_position != 0 &&
      p.join_position > plan.join_levels[plan.table_number]) {
    return false;
  }
  uint8_t code = p.code;
  if ((p.negation != 0) != negated) code = p.code == kKindBetween ? kOutside : Negated(code);
  if (!HasRange(code)) return false;
  out.handle = handle;
  ColumnReference column{};
  uint32_t value = 0;
  if (PlainColumn(plan, p.left, column)) {
    value = p.right;
    out.column_class = p.left_class;
  } else if (code != kPredicateLike && code != kPredicateIn && code != kKindBetween && code != kOutside && code != kKindIsNull &&
             PlainColumn(plan, p.right, column)) {
    value = p.left;
    code = Mirrored(code);
    out.column_class = p.right_class;
  } else if (code == kKindEqual || code == kPredicateIn || code == kPredicateNullSafeEqual) {
    // Keys on a JSON path serve equalities only (json_path_key_bounds.h).
    uint32_t other = p.right;
    out.path = JsonPathColumn(plan, p.left);
    if (out.path == nullptr && code != kPredicateIn) {
      out.path = JsonPathColumn(plan, p.right);
      other = p.left;
    }
    if (out.path == nullptr) return false;
    value = other;
    column.column = kExtraJsonColumn;
  } else {
    return false;
  }
  out.column = column.column;
  // A COLLATE that folds case decides over a byte-for-byte column.
  out.text_order = p.binary == kPredicateFoldsCase
                       ? TextOrder::kCollation
                       : CommonTextOrder(PredicateTextOrder(p.binary), TextOrderOfCollationByte(column.collation));
  out.code = code;
  if (code == kPredicateIn) {
    out.low_expression = value;
    return true;
  }
  if (code == kKindIsNull) {
    // IS NULL alone: IS TRUE and the others test more than NULL.
    ValueCell word{};
    bool outer = false;
    if (!ComputeBound(plan, value, word, outer) || outer || word.type != ValueType::Null) return false;
    out.low.type = ValueType::Null;
    return true;
  }
  out.low_expression = value;
  if (!ComputeBound(plan, value, out.low, out.outer)) return false;
  if (code == kKindBetween || code == kOutside) {
    out.high_expression = p.third;
    bool outer = false;
    if (!ComputeBound(plan, p.third, out.high, outer)) return false;
    out.outer = out.outer || outer;
    // One bound known only when the rows are read: the row source
    // computes and fits both then, the constant one as well.
    if (out.outer) {
      out.low = ValueCell{};
      out.high = ValueCell{};
      out.low.type = out.high.type = ValueType::NoRow;
    }
  }
  return true;
}

// The position of `column` among the index's key columns, -1 when absent.
int32_t KeyPosition(const IndexInfo& index, uint8_t column) {
  for (int32_t j = 0; j < kIndexKeyColumns && index.m_nKeyFields[j] != 0; ++j) {
    if (index.m_nKeyFields[j] == column) return j;
  }
  return -1;
}

bool IsTextType(uint8_t type) {
  return type == static_cast<uint8_t>(ValueType::Char) || type == static_cast<uint8_t>(ValueType::Varchar) ||
         type == static_cast<uint8_t>(ValueType::Clob);
}

// Whether an index of this key class reads by the comparison: hash and
// fixed keys find equal keys only, the unordered text keys equal keys and
// prefixes.
bool KeyClassServes(uint8_t key_type, uint8_t code) {
  if (key_type <= 6) return code == kKindEqual || code == kPredicateIn;
  if (key_type == 16 || key_type == 18 || key_type == kSuffixKeyType) return code == kKindEqual || code == kPredicateIn || code == kPredicateLike;
  return true;
}

// The characters a prefix key keeps of a text column, 0 for a whole key.
uint32_t PrefixCharacters(const FieldInfo& field, const IndexInfo& index, int32_t position) {
  const uint16_t key_length = index.m_nKeyLength[position];
  if (!IsTextType(field.m_nValueType) || key_length == 0) return 0;
  return field.m_nLength == 0 || key_length < field.m_nLength ? key_length : 0;
}

// Copies the text of a bound into the plan's pool: a text that points into
// the arena would move with it.
bool OwnText(AccessPlanState& plan, ValueCell& cell) {
  if (!ValueCell::HoldsBuffer(cell.type) || cell.Text() == nullptr) return true;
  auto* copy = static_cast<char*>(plan.pool.Alloc(cell.length + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, cell.Text(), cell.length);
  copy[cell.length] = '\0';
  cell.StoreText(copy);
  cell.owner = 0;
  cell.capacity = 0;
  return true;
}

// Whether a range of the key kind can be bounded by a LIKE pattern's
// prefix found only when the rows are read: keys in key order that seek
// a pattern by its prefix (the row source reads the whole index for a
// pattern starting with a wildcard, and for one these kinds seek only by
// a prefix that trailing wildcards end, as FitBounds decides for a
// literal).
bool SeeksPatternsWhenRead(uint8_t key_type) {
  switch (key_type) {
    case 14: case 16: case 17: case 18: case kSuffixKeyType: return false;
    default: return key_type > 9;
  }
}

// One key part from the predicate.
struct PartBounds {
  uint8_t code;
  ValueCell low;
  ValueCell high;
  uint8_t value_type;
  bool implied = true;  // every key in the range passes the predicate (no prefix cut)
};

// How finely a text order tells texts apart: texts equal in a finer order
// are equal in every coarser one.
int32_t Fineness(TextOrder order) {
  return order == TextOrder::kBytes ? 2 : order == TextOrder::kPaddedBytes ? 1 : 0;
}

// How a text bound compares (a binary string: BINARY 'a', x'61', CAST(… AS
// BINARY); text of a _bin collation).
TextOrder BoundOrder(const ValueCell& bound) {
  return bound.type == ValueType::Varchar ? TextOrderOf(bound) : TextOrder::kCollation;
}

// The bound made to compare as the key's coarser order does.
void KeyOrderBound(ValueCell& bound, TextOrder key_order) {
  if (bound.type == ValueType::Varchar) bound.collation = CollationByteOf(key_order);
}

int32_t NewCandidate(AccessPlanState& plan, IndexInfo* index, int32_t position, const ColumnPredicate& predicate,
                     PartBounds bounds, IndexCandidate*& made) {
  made = index != nullptr ? NewIndexCandidate(plan, index) : nullptr;
  if (index == nullptr) {
    made = static_cast<IndexCandidate*>(plan.pool.AllocZero(sizeof(IndexCandidate)));
    if (made != nullptr) {
      new (made) IndexCandidate();
      made->key_type = kKeyTypeRowId;
      made->key_columns[0] = kRowIdColumn;
    }
  }
  auto* range = static_cast<KeyRange*>(plan.pool.AllocZero(sizeof(KeyRange)));
  if (made == nullptr || range == nullptr) return kOutOfMemory;
  if (index != nullptr) made->covering = CoveringFlag(plan, *index, false);
  if (!OwnText(plan, bounds.low) || !OwnText(plan, bounds.high)) return kOutOfMemory;
  range->column = predicate.column;
  range->code = bounds.code;
  range->value_type = bounds.value_type;
  range->low_class = predicate.column_class;
  range->high_class = predicate.high_expression != 0 ? 1 : 0;
  range->low_expression = predicate.outer ? predicate.low_expression : 0;
  range->high_expression = predicate.outer ? predicate.high_expression : 0;
  range->low = bounds.low;
  range->high = bounds.high;
  // A predicate finer than the key's order (byte for byte over a key that
  // folds letter case or pads) finds its rows among the keys equal in the
  // key's order (each row is checked again below): its bounds seek in the
  // key's own order.
  const TextOrder key_order =
      index != nullptr ? static_cast<TextOrder>(index->m_bKeyBinary[position]) : TextOrder::kCollation;
  const int32_t finest = std::max(
      {Fineness(predicate.text_order), Fineness(BoundOrder(range->low)), Fineness(BoundOrder(range->high))});
  const bool folded_for_bytes = IsTextType(bounds.value_type) && finest > Fineness(key_order);
  if (folded_for_bytes) {
    KeyOrderBound(range->low, key_order);
    KeyOrderBound(range->high, key_order);
  }
  // NULL compares true with nothing but <=> and IS NULL.
  const bool null_bound = bounds.low.type == ValueType::Null || bounds.high.type == ValueType::Null;
  if (null_bound && bounds.code != kKindIsNull) range->empty = 1;
  // BETWEEN 10 AND 5 holds nothing (bounds cut to a key prefix may meet).
  if (bounds.code == kKindBetween && bounds.implied && HoldsNoValue(*range, key_order)) range->empty = 1;
  made->parts[position] = range;
  made->low_predicates[position] = bounds.implied && !folded_for_bytes ? predicate.handle : 0;
  made->outer_values = predicate.outer;
  return kOk;
}

// The bounds of the predicate fitted to one key column; false when the
// index cannot read by them.
bool FitBounds(AccessPlanState& plan, const ColumnPredicate& predicate, uint8_t column_type, uint32_t prefix,
               uint8_t key_type, PartBounds& bounds) {
  bounds.code = predicate.code;
  bounds.low = predicate.low;
  bounds.high = predicate.high;
  bounds.value_type = column_type;
  if (predicate.outer) {
    // Fitted by the row source when it builds its ranges; a pattern's
    // prefix is found then, and the row check decides the rest of it.
    if (bounds.code != kPredicateLike) return true;
    bounds.implied = false;
    return IsTextType(column_type) && SeeksPatternsWhenRead(key_type);
  }
  if (bounds.code == kPredicateNullSafeEqual) bounds.code = bounds.low.type == ValueType::Null ? kKindIsNull : kKindEqual;
  if (bounds.code == kKindIsNull) return true;
  if (bounds.code == kPredicateLike) {
    const bool compiled = predicate.low.reserved3 == evaluator_detail::kCompiledPatternMark;
    const bool no_backslash = plan.context != nullptr && (plan.context->sql_mode & sql_mode::kNoBackslashEscapes) != 0;
    ValueCell prefix_value{};
    bool inner_wildcard = false;
    if (!IsTextType(column_type) ||
        !LikeKeyPrefix(predicate.low, compiled, no_backslash, plan.pool, prefix_value, &inner_wildcard)) {
      return false;
    }
    // The common-string and multi-column keys seek a pattern only by a
    // prefix that trailing wildcards end.
    if (key_type == 14 || key_type == 17) return false;
    if (inner_wildcard && (key_type == 19 || key_type == 20 || key_type == 28)) return false;
    bool cut = false;
    if (!FitKeyBound(prefix_value, column_type, prefix, plan.pool, &cut)) return false;
    bounds.low = prefix_value;
    bounds.high = prefix_value;
    bounds.implied = false;
    return true;
  }
  bool cut_low = false;
  bool cut_high = false;
  if (!FitKeyBound(bounds.low, column_type, prefix, plan.pool, &cut_low)) return false;
  if (bounds.code == kKindBetween && !FitKeyBound(bounds.high, column_type, prefix, plan.pool, &cut_high)) return false;
  // A prefix key holds the first characters of a value: a value beyond a
  // bound can have a key equal to it, cut or not, so no bound excludes
  // its equal keys.
  if (prefix != 0 || cut_low || cut_high) {
    bounds.implied = false;
    if (bounds.code == kKindGreater) bounds.code = kKindGreaterEqual;
    if (bounds.code == kKindLess) bounds.code = kKindLessEqual;
  }
  return true;
}

// Whether the predicate's text comparison agrees with the key's order:
// a comparison finer than the key's (binary over case-folding or padded
// keys, padded over case-folding keys) finds its rows among the keys equal
// in the key's order (equalities and prefixes only); a coarser one (folding
// over binary keys, padded over keys whose trailing spaces count) would
// miss rows.
bool TextOrderServes(const ColumnPredicate& predicate, const IndexInfo& index, int32_t position,
                     uint8_t column_type) {
  if (!IsTextType(column_type)) return true;
  const TextOrder key_order = static_cast<TextOrder>(index.m_bKeyBinary[position]);
  if (predicate.text_order == key_order) return true;
  if (Fineness(predicate.text_order) < Fineness(key_order)) return false;
  return predicate.code == kKindEqual || predicate.code == kPredicateIn || predicate.code == kPredicateLike ||
         predicate.code == kPredicateNullSafeEqual || predicate.code == kKindIsNull;
}

// The single-cell items of an IN list: its constants (false when one is not
// a constant, or the list holds rows).
bool InListItems(AccessPlanState& plan, uint32_t record, const InListSet*& set) {
  set = nullptr;
  const uint8_t* place = plan.evaluator.At(record, sizeof(InListRecord));
  if (place == nullptr) return false;
  const auto in = LoadRecord<InListRecord>(place);
  if (in.kind == kInListValues) {
    const uint8_t* roots = plan.evaluator.At(record + sizeof(InListRecord), 4 * in.count);
    if (roots == nullptr) return false;
    for (uint32_t k = 0; k < in.count; ++k) {
      if (!IsConstantNode(plan.evaluator, LoadRecord<uint32_t>(roots + 4 * k))) return false;
    }
  } else if (in.kind != evaluator_detail::kInListPrebuilt) {
    return false;
  }
  if (evaluator_detail::ResolveInSet(plan.evaluator, record, in, set) != kOk || set == nullptr) return false;
  return set->CellCount() == 1 && set->AllItemCount() <= static_cast<uint32_t>(kMaxGroupCandidates);
}

// Whether the IN list holds a prepared statement's parameter among plain
// values (and no more items than a group of candidates takes): its items
// are then the execution's, each an equality the row source computes.
bool InListHoldsParameters(AccessPlanState& plan, uint32_t record) {
  const uint8_t* place = plan.evaluator.At(record, sizeof(InListRecord));
  if (place == nullptr) return false;
  const auto in = LoadRecord<InListRecord>(place);
  if (in.kind != kInListValues || in.count > static_cast<uint32_t>(kMaxGroupCandidates)) return false;
  const uint8_t* roots = plan.evaluator.At(record + sizeof(InListRecord), 4 * in.count);
  if (roots == nullptr) return false;
  bool parameter = false;
  for (uint32_t k = 0; k < in.count; ++k) {
    const auto root = LoadRecord<uint32_t>(roots + 4 * k);
    if (IsLoneFrozenValue(plan.evaluator, root)) {
      parameter = true;
      continue;
    }
    const uint8_t* node = root != 0 ? plan.evaluator.At(root, sizeof(ExprNodeRecord)) : nullptr;
    if (node == nullptr) return false;
    const auto n = LoadRecord<ExprNodeRecord>(node);
    const bool lone_value = n.op == 0 && n.left_kind == kOperandIsValue && n.right_kind == kNoRightOperand;
    if (!lone_value || !IsConstantNode(plan.evaluator, root)) return false;
  }
  return parameter;
}

// An IN list of parameters (and literals) on the first key column: one
// equality per item, ORed, each parameter's computed and fitted when the
// rows are read, so that the plan holds for any values. Equal values read
// their rows through two ranges; the row source gives each row once.
int32_t AddParameterInCandidates(AccessPlanState& plan, IndexInfo* index, const ColumnPredicate& predicate,
                                 uint8_t column_type, uint32_t prefix, ChainList& list) {
  const auto in = LoadRecord<InListRecord>(plan.evaluator.At(predicate.low_expression, sizeof(InListRecord)));
  const uint8_t* roots = plan.evaluator.At(predicate.low_expression + sizeof(InListRecord), 4 * in.count);
  if (roots == nullptr) return kOk;
  IndexCandidate* first = nullptr;
  IndexCandidate* last = nullptr;
  for (uint32_t k = 0; k < in.count; ++k) {
    ColumnPredicate item = predicate;
    item.code = kKindEqual;
    item.low_expression = LoadRecord<uint32_t>(roots + 4 * k);
    item.outer = false;
    if (!ComputeBound(plan, item.low_expression, item.low, item.outer)) return kOk;
    if (!item.outer && item.low.type == ValueType::Null) continue;  // x IN (NULL) holds for no row
    PartBounds bounds{};
    if (!FitBounds(plan, item, column_type, prefix, index->m_nIndexType, bounds)) return kOk;
    IndexCandidate* made = nullptr;
    if (int32_t code = NewCandidate(plan, index, 0, item, bounds, made); code != kOk) return code;
    (last == nullptr ? first : last->next) = made;
    last = made;
  }
  list.Add(first);
  return kOk;
}

// An IN list on the first key column: one equality per item, ORed.
int32_t AddInCandidates(AccessPlanState& plan, IndexInfo* index, const ColumnPredicate& predicate,
                        uint8_t column_type, uint32_t prefix, const InListSet& set, ChainList& list) {
  const uint8_t key_type = index != nullptr ? index->m_nIndexType : kKeyTypeRowId;
  IndexCandidate* first = nullptr;
  IndexCandidate* last = nullptr;
  ColumnPredicate item = predicate;
  item.code = kKindEqual;
  for (uint32_t k = 0; k < set.AllItemCount(); ++k) {
    item.low = *set.ItemAt(k);
    if (item.low.type == ValueType::Null) continue;  // x IN (NULL) holds for no row
    PartBounds bounds{};
    if (!FitBounds(plan, item, column_type, prefix, key_type, bounds)) return kOk;  // the row filter decides alone
    IndexCandidate* made = nullptr;
    if (int32_t code = NewCandidate(plan, index, 0, item, bounds, made); code != kOk) return code;
    (last == nullptr ? first : last->next) = made;
    last = made;
  }
  if (first == nullptr) {
    // Only NULL items: no row qualifies; an empty range says so.
    PartBounds bounds{kKindEqual, ValueCell{}, ValueCell{}, column_type, true};
    bounds.low.type = ValueType::Null;
    if (int32_t code = NewCandidate(plan, index, 0, item, bounds, first); code != kOk) return code;
  }
  list.Add(first);
  return kOk;
}

// NOT BETWEEN on one index: the keys below the low bound, then those above
// the high bound, ORed. Bounds that cross (low above high) leave no key
// out: no candidate then. Bounds known only when the rows are read make
// the same two ranges; crossing ones then overlap, and the row source
// gives a row both read once.
int32_t AddOutsideCandidates(AccessPlanState& plan, IndexInfo* index, int32_t position,
                             const ColumnPredicate& predicate, uint8_t column_type, uint32_t prefix, ChainList& list) {
  ColumnPredicate below = predicate;
  below.code = kKindLess;
  below.high = ValueCell{};
  below.high_expression = 0;
  ColumnPredicate above = predicate;
  above.code = kKindGreater;
  above.low = predicate.high;
  above.low_expression = predicate.high_expression;
  above.high = ValueCell{};
  above.high_expression = 0;
  PartBounds low_part{};
  PartBounds high_part{};
  if (!FitBounds(plan, below, column_type, prefix, index->m_nIndexType, low_part) ||
      !FitBounds(plan, above, column_type, prefix, index->m_nIndexType, high_part)) {
    return kOk;
  }
  const bool both_known = !predicate.outer && low_part.low.type != ValueType::Null &&
                          high_part.low.type != ValueType::Null;
  const TextOrder key_order = static_cast<TextOrder>(index->m_bKeyBinary[position]);
  if (both_known && CompareCellOrder(low_part.low, high_part.low, key_order) > 0) return kOk;
  IndexCandidate* first = nullptr;
  IndexCandidate* second = nullptr;
  if (int32_t code = NewCandidate(plan, index, position, below, low_part, first); code != kOk) return code;
  if (int32_t code = NewCandidate(plan, index, position, above, high_part, second); code != kOk) return code;
  first->next = second;
  list.Add(first);
  return kOk;
}

uint8_t ColumnType(const ObjectInfo& table, uint8_t column) {
  if (column == kRowIdColumn) return static_cast<uint8_t>(ValueType::Bigint);
  return table.m_pFieldInfo[column - 1].m_nValueType;
}

// The row id: a lookup by equality or by the items of an IN list.
int32_t AddRowIdCandidates(AccessPlanState& plan, const ColumnPredicate& predicate, const InListSet* set,
                           ChainList& list) {
  if (predicate.code == kPredicateIn) {
    return set == nullptr ? kOk : AddInCandidates(plan, nullptr, predicate, ColumnType(*plan.table, kRowIdColumn),
                                                  0, *set, list);
  }
  if (predicate.code != kKindEqual || predicate.outer) return kOk;
  PartBounds bounds{};
  if (!FitBounds(plan, predicate, static_cast<uint8_t>(ValueType::Bigint), 0, kKeyTypeRowId, bounds)) return kOk;
  IndexCandidate* made = nullptr;
  if (int32_t code = NewCandidate(plan, nullptr, 0, predicate, bounds, made); code != kOk) return code;
  list.Add(made);
  return kOk;
}

// The values a path predicate compares with: its bound, or every item of
// its IN list (those its collation calls equal too: a path compares them
// apart). False when they are more than a group of candidates takes.
struct PathValues {
  ValueCell cells[kMaxGroupCandidates];
  int32_t count = 0;
};

bool PathPredicateValues(const ColumnPredicate& predicate, const InListSet* set, PathValues& values) {
  if (predicate.code != kPredicateIn) {
    values.cells[values.count++] = predicate.low;
    return true;
  }
  if (set == nullptr || set->AllItemCount() + set->EqualItemCount() > static_cast<uint32_t>(kMaxGroupCandidates)) {
    return false;
  }
  for (uint32_t k = 0; k < set->AllItemCount(); ++k) values.cells[values.count++] = *set->ItemAt(k);
  for (uint32_t k = 0; k < set->EqualItemCount(); ++k) values.cells[values.count++] = *set->EqualItemAt(k);
  return true;
}

// The keys on the predicate's JSON path: one equality per value (per IN
// item, ORed), none when a value has no key of the index's type. The keys
// find every row the predicate holds for, but the predicate is still
// checked on each row found: it compares as JSON, the keys by their type.
// A bound known only when the rows are read serves an equality through a
// path key of `key_type` when every value it can then have has its rows
// among the key's. A parameter is judged by its value: reading it keeps
// the plan from serving another execution's values. A column of a table
// read before is judged by its type.
bool PathKeyTakesUnknownBound(AccessPlanState& plan, uint32_t expression, uint8_t key_type) {
  if (IsLoneFrozenValue(plan.evaluator, expression)) {
    ValueCell value{};
    plan.evaluator.pool = &plan.evaluator.scratch;
    if (plan.evaluator.EvaluateExpression(expression, value) != kOk) return false;
    ValueCell key{};
    return JsonPathKeyBound(value, key_type, plan.pool, key);
  }
  const uint8_t* node = plan.evaluator.At(expression, sizeof(ExprNodeRecord));
  if (node == nullptr) return false;
  return JsonPathKeyTakesEveryValue(static_cast<ValueType>(node[kResultTypeByte]), key_type);
}

int32_t AddPathKeyCandidates(AccessPlanState& plan, const ColumnPredicate& predicate, const InListSet* set,
                             ChainList& list) {
  // An unknown bound that may be NULL can serve = only.
  if (predicate.outer && predicate.code != kKindEqual) return kOk;
  if (predicate.code == kPredicateNullSafeEqual && predicate.low.type == ValueType::Null) return kOk;
  PathValues values;
  if (!PathPredicateValues(predicate, set, values)) return kOk;
  JsonKeyStep steps[kMaxReferencePathSteps];
  int32_t count = 0;
  if (ReferencePathSteps(plan.evaluator, predicate.path, plan.pool, steps, &count) != kOk) return kOk;
  const bool multi_valued = JsonKeyWildcardStep(steps, count) >= 0;
  for (IndexInfo* index = plan.table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    bool same = false;
    if (!IndexUsable(plan, *index)) continue;
    if (const int32_t code = IsKeyOnJsonPath(*index, steps, count, plan.pool, &same); code != kOk) return code;
    if (!same) continue;
    IndexCandidate* first = nullptr;
    IndexCandidate* last = nullptr;
    bool served = true;
    for (int32_t k = 0; k < values.count; ++k) {
      const ValueCell& value = values.cells[k];
      // x IN (..., NULL) holds for no row by that item.
      if (value.type == ValueType::Null && predicate.code == kPredicateIn) continue;
      PartBounds bounds{kKindEqual, ValueCell{}, ValueCell{}, index->m_nKeyType[0], false};
      if (predicate.outer) {
        // Fitted by the row source when it builds its ranges.
        served = PathKeyTakesUnknownBound(plan, predicate.low_expression, index->m_nKeyType[0]);
        bounds.low = value;
      } else {
        served = JsonPathKeyBound(value, index->m_nKeyType[0], plan.pool, bounds.low);
      }
      if (!served) break;
      bounds.high = bounds.low;
      ColumnPredicate item = predicate;
      item.code = kKindEqual;
      IndexCandidate* made = nullptr;
      if (const int32_t code = NewCandidate(plan, index, 0, item, bounds, made); code != kOk) return code;
      // The predicate needs the row's document: never read from keys alone.
      made->covering = 0;
      // One array's elements give one row several keys.
      if (multi_valued) made->scan_flags |= kAccessScanRowsOnce;
      (last == nullptr ? first : last->next) = made;
      last = made;
    }
    if (served && first != nullptr) list.Add(first);
  }
  return kOk;
}

}  // namespace

bool ReadJoinEquality(AccessPlanState& plan, uint32_t handle, JoinEquality& out) {
  if (plan.table == nullptr) return false;
  ColumnPredicate predicate{};
  if (!ReadColumnPredicate(plan, handle, false, predicate) || predicate.code != kKindEqual || !predicate.outer) {
    return false;
  }
  if (predicate.path != nullptr) return false;
  out.column = predicate.column;
  out.column_class = predicate.column_class;
  out.value = predicate.low_expression;
  out.value_type = ColumnType(*plan.table, predicate.column);
  return predicate.column != kRowIdColumn;
}

int32_t AddPredicateCandidates(AccessPlanState& plan, uint32_t handle, bool negated, ChainList& list) {
  if (plan.table == nullptr) return kOk;
  ColumnPredicate predicate{};
  if (!ReadColumnPredicate(plan, handle, negated, predicate)) return kOk;
  const InListSet* set = nullptr;
  bool parameters = false;
  if (predicate.code == kPredicateIn) {
    if (plan.join_mode) return kOk;
    parameters = InListHoldsParameters(plan, predicate.low_expression);
    if (!parameters && !InListItems(plan, predicate.low_expression, set)) return kOk;
  }
  if (predicate.path != nullptr) return parameters ? kOk : AddPathKeyCandidates(plan, predicate, set, list);
  if (predicate.column == kRowIdColumn) return parameters ? kOk : AddRowIdCandidates(plan, predicate, set, list);
  const FieldInfo& field = plan.table->m_pFieldInfo[predicate.column - 1];
  for (IndexInfo* index = plan.table->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (!IndexUsable(plan, *index)) continue;
    const int32_t position = KeyPosition(*index, predicate.column);
    if (position < 0 || !KeyClassServes(index->m_nIndexType, predicate.code)) continue;
    if (!TextOrderServes(predicate, *index, position, field.m_nValueType)) continue;
    const uint32_t prefix = PrefixCharacters(field, *index, position);
    if (predicate.code == kPredicateIn) {
      if (position != 0) continue;
      const int32_t code = parameters
                               ? AddParameterInCandidates(plan, index, predicate, field.m_nValueType, prefix, list)
                               : AddInCandidates(plan, index, predicate, field.m_nValueType, prefix, *set, list);
      if (code != kOk) return code;
      continue;
    }
    if (predicate.code == kOutside) {
      if (int32_t code = AddOutsideCandidates(plan, index, position, predicate, field.m_nValueType, prefix, list);
          code != kOk) {
        return code;
      }
      continue;
    }
    PartBounds bounds{};
    if (!FitBounds(plan, predicate, field.m_nValueType, prefix, index->m_nIndexType, bounds)) continue;
    IndexCandidate* made = nullptr;
    if (int32_t code = NewCandidate(plan, index, position, predicate, bounds, made); code != kOk) return code;
    list.Add(made);
  }
  return kOk;
}

}  // namespace trelun
