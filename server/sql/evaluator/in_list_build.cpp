// IN-list records to sets: prebuilt sets in the arena, and sets built from
// the items when a record still lists them.
#include <memory>
#include <new>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/temp_result_holder.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/in_list_set.h"
#include "server/sql/evaluator/operand_width.h"
#include "server/sql/evaluator/subquery_rows.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/records/expression_records.h"

namespace trelun::evaluator_detail {

// Evaluates the items in order and adds each to `set`, which Start has emptied first. `constant`
// ends true when every item is a constant node, and for an empty list too. After an error the set
// may hold only part of the items, so callers use both outputs only on kOk.
int32_t BuildInListSet(ExprEvaluator& e, uint32_t record, InListSet& set, bool& constant) {
  const uint8_t* place = e.At(record, sizeof(InListRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto in = LoadRecord<InListRecord>(place);
  const uint8_t* roots = e.At(record + sizeof(InListRecord), 4 * in.count);
  if (in.count != 0 && roots == nullptr) return kInvalidExpression;
  int32_t code = set.Start(in.count);
  if (code != kOk) return code;
  constant = true;
  for (uint32_t k = 0; k < in.count; ++k) {
    const uint32_t root = LoadRecord<uint32_t>(roots + 4 * k);
    if (e.At(root, sizeof(ExprNodeRecord)) == nullptr) return kInvalidExpression;
    constant = constant && IsConstantRowNode(e, root);
    ValueCell one{};
    ValueList item;
    code = e.EvaluateValueList(root, one, item);
    if (code == kOk) code = set.Add(item.cells, item.count);
    // Add has copied the cells and their text, so the scratch cell can give up its buffer. This
    // stands before the error check so that a failing item releases it as well.
    one.ReleaseBuffer();
    if (code != kOk) return code;
  }
  return kOk;
}

// The pointer handed out is borrowed, never the caller's to free. A value list is built into the
// evaluator's single `in_set`, so two such lists probed in turn replace each other's set and
// rebuild it each time.
int32_t ResolveInSet(ExprEvaluator& e, uint32_t record, const InListRecord& in, const InListSet*& set) {
  set = nullptr;
  switch (in.kind) {
    case kInListPrebuilt: {
      const uint8_t* offset = e.At(record + sizeof(InListRecord), sizeof(uint32_t));
      const uint8_t* holder = offset == nullptr ? nullptr : e.At(LoadRecord<uint32_t>(offset), sizeof(TempResultHolder));
      if (holder == nullptr) return kInvalidExpression;
      // An object of another type comes out as null with kOk; MembershipOf tests for that before
      // it probes.
      set = dynamic_cast<const InListSet*>(LoadRecord<TempResultHolder>(holder).object);
      return kOk;
    }
    case kInListValues: {
      if (e.in_set != nullptr && e.in_set->source_record == record) {
        set = e.in_set;
        return kOk;
      }
      if (e.in_set == nullptr) {
        e.in_set = new (std::nothrow) InListSet();
        if (e.in_set == nullptr) return kOutOfMemory;
      }
      bool constant = false;
      // Start zeroes source_record before the first item goes in, so a build that stops halfway is
      // not taken for a finished set on the next row.
      const int32_t code = BuildInListSet(e, record, *e.in_set, constant);
      if (code != kOk) return code;
      // A list of literals gives the same set on every row.
      e.in_set->source_record = constant && e.stored.data == nullptr ? record : 0;
      set = e.in_set;
      return kOk;
    }
    default:
      return kInvalidExpression;  // sub-queries answer through their rows
  }
}

namespace {

int32_t MembershipOf(ExprEvaluator& e, uint32_t record, const ValueList& left, uint8_t& answer) {
  // Preset for the paths that return kOk without comparing anything, such as a stored row with no
  // cells.
  answer = kAnswerFalse;
  const uint8_t* place = e.At(record, sizeof(InListRecord));
  if (place == nullptr) return kInvalidExpression;
  const auto in = LoadRecord<InListRecord>(place);
  if (in.kind == kInListStoredRow) {
    if (in.count == 0) return kOk;
    const uint8_t* offset = e.At(record + sizeof(InListRecord), sizeof(uint32_t));
    if (offset == nullptr) return kInvalidExpression;
    ValueCell one{};
    ValueList row;
    int32_t code = e.ReadStoredList(LoadRecord<uint32_t>(offset), one, row);
    if (code == kOk && row.count != left.count) code = kFieldNumberError;
    // The stored list is one row compared as a whole with the left side, not a list of candidates.
    // The widths must agree first, since a single count drives both cell arrays.
    if (code == kOk) answer = CompareRowTruth(20, left.cells, row.cells, left.count, TextOrder::kCollation);
    return code;
  }
  if (in.kind == kInListSubquery) {
    SubqueryRows* rows = nullptr;
    const int32_t code = e.SubqueryResult(InListSubqueryBlock(e, record), rows);
    if (code != kOk) return code;
    if (rows->Pending() != ValueType::None) {
      answer = PendingAnswer(rows->Pending());
      return kOk;
    }
    return rows->Membership(left.cells, left.count, answer);
  }
  const InListSet* set = nullptr;
  const int32_t code = ResolveInSet(e, record, in, set);
  if (code != kOk || set == nullptr) return code;
  return set->Find(left.cells, left.count, answer);
}

}  // namespace

// A member or a sub-query row of another width than the left side refuses
// the whole list, naming the left side's width.
int32_t InListMembership(ExprEvaluator& e, uint32_t record, const ValueList& left, uint8_t& answer) {
  return OperandWidthRefusal(e.context, MembershipOf(e, record, left, answer), left.count);
}

}  // namespace trelun::evaluator_detail

namespace trelun {

bool evaluator_detail::HoldsOnlyLiterals(const ExprEvaluator& e, uint32_t record, uint32_t count) {
  const uint8_t* roots = e.At(record + sizeof(InListRecord), 4 * count);
  if (roots == nullptr) return false;
  for (uint32_t k = 0; k < count; ++k) {
    if (!IsConstantRowNode(e, LoadRecord<uint32_t>(roots + 4 * k))) return false;
  }
  return true;
}

int32_t PrebuildInList(ExprEvaluator& e, uint32_t record) {
  uint8_t* place = e.At(record, sizeof(InListRecord));
  if (place == nullptr || e.arena == nullptr || e.stored.data != nullptr) return kInvalidExpression;
  const auto in = LoadRecord<InListRecord>(place);
  // A list without items has no slot to take the holder's offset, so it stays as it is. A record
  // converted earlier also leaves here, its kind being kInListPrebuilt.
  if (in.kind != kInListValues || in.count == 0) return kOk;
  if (e.At(record + sizeof(InListRecord), 4 * in.count) == nullptr) return kInvalidExpression;
  // Asked before building, so that a list with a varying item is not evaluated here; it keeps its
  // kind, and ResolveInSet builds its set when it is probed.
  if (!evaluator_detail::HoldsOnlyLiterals(e, record, in.count)) return kOk;
  auto set = std::unique_ptr<InListSet>(new (std::nothrow) InListSet());
  if (set == nullptr) return kOutOfMemory;
  bool constant = false;
  int32_t code = evaluator_detail::BuildInListSet(e, record, *set, constant);
  if (code != kOk || !constant) return code;
  uint8_t* holder_place = nullptr;
  uint32_t holder = 0;
  if (AllocRecord(*e.arena, sizeof(TempResultHolder), holder_place, holder) != kOk) return kOutOfMemory;
  TempResultHolder fresh{};
  fresh.object = set.get();
  StoreRecord(holder_place, fresh);
  // Until the holder is registered the unique_ptr still owns the set and frees it on failure, so
  // the release has to come after this call.
  if (e.arena->RegisterHolder(holder) != kOk) return kOutOfMemory;
  set.release();
  // The record's first item slot now holds the holder; the items are not
  // read again.
  place = e.At(record, sizeof(InListRecord) + sizeof(uint32_t));
  // The record changes only after every step that can fail, so an error leaves it a readable value
  // list. With three items, the first offset becomes the holder's, while the other two and the
  // count stay.
  place[offsetof(InListRecord, kind)] = evaluator_detail::kInListPrebuilt;
  StoreRecord(place + sizeof(InListRecord), holder);
  return kOk;
}

}  // namespace trelun
