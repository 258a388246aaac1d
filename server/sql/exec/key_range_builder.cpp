#include "server/sql/exec/key_range_builder.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/encoding/log_field_value.h"
#include "core/memory/unaligned.h"
#include "core/session/access_records.h"
#include "core/session/condition_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/utf8_value.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/outer_key_bound.h"
#include "server/sql/optimizer/json_path_key_bounds.h"
#include "server/sql/optimizer/key_bounds.h"
#include "server/sql/records/expression_records.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {


bool IsEquality(uint8_t code) { return code == kKindEqual || code == kPredicateNullSafeEqual; }

// A text bound's bytes without the NUL a text cell's length may count.
void DropTerminator(ValueCell& text) {
  if (text.type == ValueType::Varchar && text.length > 0 && text.Text() != nullptr &&
      text.Text()[text.length - 1] == '\0') {
    --text.length;
  }
}

}  // namespace

int32_t KeyRangeBuilder::Build(uint32_t first_record, std::vector<KeyScanRange>& ranges) {
  // A nested loop builds its inner ranges once per outer row: the ranges
  // left by the last build are filled again in place, so a build makes no
  // range anew and copies none.
  ranges_made_ = 0;
  pool_.Reset();
  may_repeat_ = false;
  exact_integers_ = false;
  int32_t code = first_record == 0 ? kIndexPlanNull : kOk;
  uint32_t records = 0;
  for (uint32_t handle = first_record; code == kOk && handle != 0; ++records) {
    const uint8_t* place = evaluator_.At(handle, sizeof(IndexAccessRecord));
    if (place == nullptr || records > 4096) {
      code = kInvalidExpression;
      break;
    }
    code = AddRecord(handle, ranges);
    handle = LoadRecord<IndexAccessRecord>(place).next;
  }
  ranges.resize(code == kOk ? ranges_made_ : 0);
  // Ranges of several records may overlap or name other indexes.
  may_repeat_ = records > 1;
  exact_integers_ = exact_integers_ && code == kOk && records == 1;
  return code;
}

KeyScanRange& KeyRangeBuilder::NextRange(std::vector<KeyScanRange>& ranges) {
  if (ranges_made_ == ranges.size()) ranges.emplace_back();
  KeyScanRange& range = ranges[ranges_made_++];
  range.list.count = 0;
  range.backward = false;
  range.single_row = false;
  return range;
}

bool KeyRangeBuilder::HoldsExactIntegers(const KeyScanRange& range, uint32_t parts) {
  if (parts == 0 || range.list.count != static_cast<int32_t>(parts)) return false;
  for (int32_t k = 0; k < range.list.count; ++k) {
    const KeyCondition& condition = range.list.items[k];
    int64_t most = INT32_MAX;
    switch (static_cast<ValueType>(condition.type)) {
      case ValueType::TinyInt: most = INT8_MAX; break;
      case ValueType::SmallInt: most = INT16_MAX; break;
      case ValueType::Int: break;
      case ValueType::Bigint: most = INT64_MAX; break;
      default: return false;
    }
    const bool two_sided = IsTwoSidedKind(condition.kind);
    if (condition.pattern_continues || (condition.kind != kKindEqual && !two_sided &&
                                        (condition.kind < kKindGreater || condition.kind > kKindLessEqual))) {
      return false;
    }
    for (const ValueCell* bound : {&condition.low, &condition.high}) {
      if (bound == &condition.high && !two_sided) break;
      int64_t value = 0;
      if (bound->type == ValueType::Int) {
        value = bound->Int();
      } else if (bound->type == ValueType::Bigint) {
        value = bound->Bigint();
      } else {
        return false;
      }
      if (bound->sign != 0 || value < 0 || value > most) return false;
    }
  }
  return true;
}

bool KeyRangeBuilder::NamesOneKey(const IndexAccessRecord& record, const KeyScanRange& range) const {
  if (record.uniqueness != 1 && record.uniqueness != 2) return false;
  int32_t columns = 0;
  while (columns < static_cast<int32_t>(sizeof record.key_columns) && record.key_columns[columns] != 0) ++columns;
  if (columns == 0 || range.list.count != columns) return false;
  for (int32_t k = 0; k < columns; ++k) {
    const KeyCondition& condition = range.list.items[k];
    // A prefix key holds many texts that begin alike; NULLs are never
    // duplicates of each other.
    if (condition.kind != kKindEqual || condition.pattern_continues || condition.low.type == ValueType::Null ||
        condition.low.type == ValueType::NoRow) {
      return false;
    }
    if (prefix_chars_ != nullptr && prefix_chars_[k + 1] != 0) return false;
  }
  return true;
}

int32_t KeyRangeBuilder::AddRecord(uint32_t handle, std::vector<KeyScanRange>& ranges) {
  const auto record = LoadRecord<IndexAccessRecord>(evaluator_.At(handle, sizeof(IndexAccessRecord)));
  const uint32_t parts = std::min<uint32_t>(record.part_count, kMaxKeyConditions);
  const uint8_t* part_place = evaluator_.At(handle, IndexAccessRecordSize(parts));
  if (part_place == nullptr) return kInvalidExpression;
  KeyScanRange& range = NextRange(ranges);
  range.backward = (record.scan_flags & kAccessScanBackward) != 0;
  // A range no key lies in is taken back.
  const auto none = [this] {
    --ranges_made_;
    return kOk;
  };
  uint32_t in_part = parts;  // the part whose IN list is spread into ranges
  uint32_t in_list = 0;
  for (uint32_t p = 0; p < parts; ++p) {
    const auto part = LoadRecord<KeyRange>(part_place + KeyRangeOffset(p));
    if (part.empty != 0) return none();  // no key lies in the range
    KeyCondition& condition = range.list.items[range.list.count++];
    condition = KeyCondition{};
    condition.type = part.value_type;
    if (part.code == kPredicateIn) {
      condition.kind = kKindEqual;
      in_part = p;
      in_list = part.low_expression;
      break;  // the IN column ends the range's bound columns
    }
    condition.kind = part.code == kPredicateNullSafeEqual ? kKindEqual : part.code;
    if (part.code == kKindLikePrefix && part.low.type == ValueType::NoRow) {
      // A pattern known only now: its fixed start bounds the keys.
      PatternStart start = PatternStart::kNone;
      if (int32_t code =
              PatternBound(part.low_expression, part.column, part.value_type, record.key_type, condition.low, start);
          code != kOk) {
        return code;
      }
      if (start == PatternStart::kMatchesNothing) return none();
      if (start == PatternStart::kNone) {
        --range.list.count;  // the parts before it bound the range alone
      } else {
        condition.pattern_continues = true;
        condition.high = condition.low;
      }
      break;  // the pattern ends the range's bound columns
    }
    OuterBoundFit fit = OuterBoundFit::kExact;
    if (int32_t code = Bound(part.low_expression, part.low, part.column, condition.low, false, &fit, part.value_type); code != kOk) {
      return code;
    }
    if (IsTwoSidedKind(condition.kind)) {
      OuterBoundFit high_fit = OuterBoundFit::kExact;
      if (int32_t code = Bound(part.high_expression, part.high, part.column, condition.high, false, &high_fit,
                                 part.value_type);
          code != kOk) {
        return code;
      }
      if (fit != high_fit) fit = OuterBoundFit::kUnfit;
    } else {
      condition.high = condition.low;
    }
    if (fit == OuterBoundFit::kEqualsNoKey && condition.kind == kKindEqual) return none();  // no key equals it
    if (fit != OuterBoundFit::kExact) {
      // The key parts before it bound the range alone; the driver's checks
      // decide the rest.
      --range.list.count;
      break;
    }
    if (part.code == kKindLikePrefix) {
      // The pattern goes on after its fixed start: a key holds when it
      // begins with the start's characters, whatever follows them.
      condition.pattern_continues = true;
      DropTerminator(condition.low);
      condition.high = condition.low;
    }
    // A NULL bound: only IS NULL (and <=> NULL, which the plan or this
    // row's outer value makes one) finds keys; any other comparison with
    // NULL holds for no row.
    if (condition.low.type == ValueType::Null) {
      if (part.code != kPredicateNullSafeEqual && part.code != kKindIsNull) return none();
      condition.kind = kKindIsNull;
    }
    if (!IsEquality(part.code)) break;  // one comparison after the equalities
  }
  if (in_part == parts) {
    range.single_row = NamesOneKey(record, range);
    exact_integers_ = HoldsExactIntegers(range, parts);
    return kOk;
  }
  const auto in_column =
      LoadRecord<KeyRange>(part_place + KeyRangeOffset(in_part)).column;
  if (int32_t code = InValues(in_list, in_column, range.backward); code != kOk) return code;
  // One range per value: the range as built so far is the pattern of each
  // (copied first, as the ranges it adds may move it).
  const KeyScanRange pattern = range;
  --ranges_made_;
  for (const ValueCell& value : in_values_) {
    KeyScanRange& each = NextRange(ranges);
    each = pattern;
    KeyCondition& condition = each.list.items[each.list.count - 1];
    condition.low = value;
    condition.high = value;
    each.single_row = NamesOneKey(record, each);
  }
  return kOk;
}

int32_t KeyRangeBuilder::Bound(uint32_t expression, const ValueCell& planned, uint8_t column, ValueCell& out,
                               bool evaluate_constants, OuterBoundFit* fit, uint8_t value_type) {
  CTrelunBufferPool* held = evaluator_.pool;
  // A bound the plan left unknown (an outer row's value, a parameter's) is
  // computed now.
  const bool unknown = planned.type == ValueType::NoRow;
  if (expression != 0 && (evaluate_constants || unknown || !IsConstantNode(evaluator_, expression))) {
    evaluator_.pool = &pool_;
    out = ValueCell{};
    const int32_t code = EvaluateBound(expression, out);
    evaluator_.pool = held;
    if (code != kOk) return code;
    if (ValueCell::HoldsBuffer(out.type)) {
      // The value must outlive the row it may come from: a copy in the pool.
      ValueCell copy{};
      CopyValue(copy, pool_, out);
      const bool copied = copy.type == out.type;
      out.ReleaseBuffer();
      if (!copied) return kOutOfMemory;
      out = copy;
    }
    if (fit != nullptr && column == kExtraJsonColumn) {
      // A key on a JSON path: the plan took the bound for one whose every
      // value has its rows among the key's (json_path_key_bounds.h); a
      // value that had not would lose rows, and is refused rather than read.
      *fit = OuterBoundFit::kExact;
      if (out.type == ValueType::Null) return kOk;
      ValueCell key{};
      if (!JsonPathKeyBound(out, value_type, pool_, key)) return kInvalidExpression;
      out = key;
      return kOk;
    }
    if (fit != nullptr) *fit = FitOuterKeyBound(out, value_type, pool_);
  } else {
    out = planned;
    out.owner = 0;
    if (ValueCell::HoldsBuffer(planned.type)) {
      // The plan keeps a text bound's bytes in the arena; a pointer in the
      // stored cell is never followed.
      out.StoreText(nullptr);
      if (planned.length != 0) {
        const uint8_t* text = evaluator_.At(KeyRangeTextHandle(planned), planned.length);
        if (text == nullptr) return kInvalidExpression;
        out.StoreText(reinterpret_cast<const char*>(text));
      }
    }
  }
  CutToPrefix(out, column);
  return kOk;
}

int32_t KeyRangeBuilder::PatternBound(uint32_t expression, uint8_t column, uint8_t value_type, uint8_t key_type,
                                      ValueCell& out, PatternStart& start) {
  start = PatternStart::kNone;
  ValueCell pattern{};
  if (int32_t code = Bound(expression, TypeOnlyCell(ValueType::NoRow), 0, pattern); code != kOk) return code;
  if (pattern.type == ValueType::Null) {
    start = PatternStart::kMatchesNothing;  // LIKE NULL holds for no row
    return kOk;
  }
  // Escapes are read as the row check reads a pattern that is no literal.
  const bool compiled = pattern.reserved3 == evaluator_detail::kCompiledPatternMark;
  const bool no_backslash =
      evaluator_.context != nullptr && (evaluator_.context->sql_mode & sql_mode::kNoBackslashEscapes) != 0;
  bool inner_wildcard = false;
  // A pattern that starts with a wildcard, or no text, bounds no key.
  if (!LikeKeyPrefix(pattern, compiled, no_backslash, pool_, out, &inner_wildcard)) return kOk;
  // These kinds seek a pattern only by a prefix that trailing wildcards
  // end ('ab%', not 'ab%c').
  if (inner_wildcard && (key_type == 19 || key_type == 20 || key_type == 28)) return kOk;
  if (FitOuterKeyBound(out, value_type, pool_) != OuterBoundFit::kExact) return kOk;
  CutToPrefix(out, column);
  DropTerminator(out);
  start = PatternStart::kPrefix;
  return kOk;
}

int32_t KeyRangeBuilder::EvaluateBound(uint32_t expression, ValueCell& out) {
  // The usual bound of a key lookup is one column of an outer row: a node
  // without operator over one value, read as the tree walk reads it
  // without first asking the compiled programs for it.
  if (const uint8_t* place = evaluator_.At(expression, sizeof(ExprNodeRecord)); place != nullptr) {
    const auto node = LoadRecord<ExprNodeRecord>(place);
    if (node.op == 0 && node.left_kind == kOperandIsValue) {
      return evaluator_.EvaluateOperand(0, node.left_kind, node.left, out);
    }
  }
  return evaluator_.EvaluateExpression(expression, out);
}

void KeyRangeBuilder::CutToPrefix(ValueCell& value, uint8_t column) {
  if (prefix_chars_ == nullptr || column == 0 || column > 9 || value.type != ValueType::Varchar) return;
  const uint16_t chars = prefix_chars_[column];
  if (chars != 0) TruncateUtf8Value(value, pool_, chars);
}

int32_t KeyRangeBuilder::InValues(uint32_t list, uint8_t column, bool descending) {
  in_values_.clear();
  const uint8_t* place = evaluator_.At(list, sizeof(InListRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto in = LoadRecord<InListRecord>(place);
  if (in.kind != kInListValues) return kUnderDevelopment;  // IN over a sub-query comes with sub-queries
  const uint8_t* roots = evaluator_.At(list, InListValuesSize(in.count));
  if (roots == nullptr) return kInvalidExpression;
  for (uint32_t i = 0; i < in.count; ++i) {
    const auto root = LoadUnaligned<uint32_t>(roots, sizeof(InListRecord) + 4 * size_t{i});
    ValueCell value{};
    if (int32_t code = Bound(root, NullCell(), column, value, true); code != kOk) return code;
    if (value.type == ValueType::Null || value.type == ValueType::None) continue;  // equals no key
    in_values_.push_back(value);
  }
  // Index order, each value once: equal values would read their rows twice.
  const auto less = [descending](const ValueCell& a, const ValueCell& b) {
    const int32_t order = CompareValueCells(a, b, TextOrder::kCollation);
    return descending ? order > 0 : order < 0;
  };
  std::sort(in_values_.begin(), in_values_.end(), less);
  in_values_.erase(std::unique(in_values_.begin(), in_values_.end(),
                               [](const ValueCell& a, const ValueCell& b) {
                                 return CompareValueCells(a, b, TextOrder::kCollation) == 0;
                               }),
                   in_values_.end());
  return kOk;
}

}  // namespace trelun
