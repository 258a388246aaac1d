#pragma once
// The key ranges an index scan reads, made from the index access records
// an access plan left in the statement arena: one KeyConditionList per
// range. Records of a chain are ORed, each a run of equalities on leading
// key columns followed by at most one other comparison. An IN list gives
// one equality range per distinct value, in index order (ascending, or
// descending for a backward scan), so that no row is read twice and the
// scan keeps the index's order. Bounds computed from expressions (a key
// lookup bound by the rows of outer tables) are computed again at every
// build. A text bound on a prefix index is cut to the prefix's length in
// characters, so that the range holds every key the full text would match.
#include <cstdint>
#include <vector>

#include "core/memory/arena_pool.h"
#include "server/sql/exec/outer_key_bound.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {

struct ExprEvaluator;
struct IndexAccessRecord;

struct KeyScanRange {
  KeyConditionList list;
  bool backward = false;  // read from the range's high end
  // Every key column of a unique index equals a value that is not NULL:
  // the snapshot sees one row at most, so the scan ends with the first.
  bool single_row = false;
};

class KeyRangeBuilder {
 public:
  // `evaluator` resolves the records and computes bounds; `prefix_chars`
  // (by 1-based key column, 0 no prefix) may be null.
  KeyRangeBuilder(ExprEvaluator& evaluator, const uint16_t* prefix_chars)
      : evaluator_(evaluator), prefix_chars_(prefix_chars) {}

  // The ranges of the chain from `first_record`, into `ranges` (the
  // ranges it holds are filled again, without being made anew). Bound texts live in the builder's pool until
  // the next build. kOk; kIndexPlanNull without a record; kInvalidExpression
  // for a record that resolves to nothing; kUnderDevelopment for an IN over a
  // sub-query; the evaluation's codes.
  [[nodiscard]] int32_t Build(uint32_t first_record, std::vector<KeyScanRange>& ranges);

  // Whether the chain reads several indexes or overlapping ranges, so that
  // a row may be met twice: the scan then remembers the rows it gave.
  bool MayRepeatRows() const { return may_repeat_; }

  // Whether the last build read one access record whose every key part
  // became a condition as written (none cut short, no IN list or pattern),
  // each an integer comparison whose bounds, not negative, fit the column's
  // type: then a key that lies in the ranges passes the comparisons they
  // were made from, whatever the column's sign.
  bool ExactIntegerRanges() const { return exact_integers_; }

 private:
  [[nodiscard]] int32_t AddRecord(uint32_t handle, std::vector<KeyScanRange>& ranges);
  // The next range of this build, emptied: one left by an earlier build
  // when there is one.
  KeyScanRange& NextRange(std::vector<KeyScanRange>& ranges);
  // Whether `range`, built from `record`, names one key of a unique index.
  bool NamesOneKey(const IndexAccessRecord& record, const KeyScanRange& range) const;
  // Whether the range of a record of `parts` key parts holds each as an
  // exact integer comparison.
  static bool HoldsExactIntegers(const KeyScanRange& range, uint32_t parts);
  [[nodiscard]] int32_t EvaluateBound(uint32_t expression, ValueCell& out);
  // What a LIKE pattern computed now bounds of the keys.
  enum class PatternStart : uint8_t {
    kNone,            // nothing: it starts with a wildcard, or is no text
    kPrefix,          // the keys that begin with its fixed start
    kMatchesNothing,  // no key: the pattern is NULL
  };
  // The fixed start of the pattern `expression` gives now, as a key of the
  // column (`value_type`, cut to a prefix key's length) of an index of
  // `key_type` into `out`.
  [[nodiscard]] int32_t PatternBound(uint32_t expression, uint8_t column, uint8_t value_type, uint8_t key_type,
                                     ValueCell& out, PatternStart& start);
  // The bound of a part: the expression's value when it has one that is
  // not constant (or any, with `evaluate_constants`), else the value the
  // plan computed (fitted to the key when the plan was made). With `fit`,
  // a computed value is fitted to a key of `value_type` and `*fit` says
  // how.
  [[nodiscard]] int32_t Bound(uint32_t expression, const ValueCell& planned, uint8_t column, ValueCell& out,
                              bool evaluate_constants = false, OuterBoundFit* fit = nullptr, uint8_t value_type = 0);
  [[nodiscard]] int32_t InValues(uint32_t list, uint8_t column, bool descending);
  void CutToPrefix(ValueCell& value, uint8_t column);

  ExprEvaluator& evaluator_;
  const uint16_t* prefix_chars_;
  CTrelunBufferPool pool_{0x2000};
  std::vector<ValueCell> in_values_;
  size_t ranges_made_ = 0;  // by the build under way
  bool may_repeat_ = false;
  bool exact_integers_ = false;
};

}  // namespace trelun
