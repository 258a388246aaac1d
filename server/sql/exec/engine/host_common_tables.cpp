/*
 * Finds a WITH entry by name in the statement document, builds its rows on first use and hands out
 * a pointer to them. Rows goes through Find, which keeps one Entry per anchor block, and Make,
 * which runs the anchor and then repeats the recursive part. Every run leaves its rows in fresh,
 * from where AddFresh moves them on to result and last. Those rows stay charged to the memory
 * budget until Clear gives the charge back.
 */
#include "server/sql/exec/engine/host_common_tables.h"

#include <strings.h>

#include <cstdio>
#include <new>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// More entries or options than any parse makes: a damaged document.
constexpr uint32_t kMostRecords = 4096;

// The newest WITH entry named `name` in the statement's options.
bool FindItem(const ExprEvaluator& evaluator, const CExecuteContext& context, const char* name, CteItem& found) {
  if (context.statement_head == nullptr) return false;
  uint32_t option = context.statement_head->option_chain;
  for (uint32_t n = 0; option != 0 && n < kMostRecords; ++n) {
    const uint8_t* node_place = evaluator.At(option, sizeof(StatementOptionNode));
    if (node_place == nullptr) return false;
    const auto node = LoadRecord<StatementOptionNode>(node_place);
    const uint8_t* list_place = node.kind == kOptionWith ? evaluator.At(node.data, sizeof(WithList)) : nullptr;
    uint32_t at = list_place != nullptr ? LoadRecord<WithList>(list_place).newest : 0;
    // Entries are linked from the newest back, so of two with one name the later is found. The
    // counter ends a walk whose links lead back on themselves.
    for (uint32_t k = 0; at != 0 && k < kMostRecords; ++k) {
      const uint8_t* item_place = evaluator.At(at, sizeof(CteItem));
      if (item_place == nullptr) return false;
      found = LoadRecord<CteItem>(item_place);
      if (strncasecmp(found.name, name, sizeof found.name) == 0) return true;
      at = found.previous;
    }
    option = node.next;
  }
  return false;
}

}  // namespace

int32_t HostCommonTables::Rows(ExprEvaluator& evaluator, CExecuteContext& context, const char* name,
                               SubqueryRows*& rows) {
  rows = nullptr;
  Entry* entry = nullptr;
  if (int32_t code = Find(evaluator, context, name, entry); code != kOk) return code;
  // This comes before the test of made: a recursive part reading its own name must get the last
  // rows, not start Make again.
  if (entry->iterating) {
    rows = &entry->last;
    return kOk;
  }
  if (!entry->made) {
    if (int32_t code = Make(evaluator, context, *entry); code != kOk) return code;
  }
  rows = &entry->result;
  return kOk;
}

int32_t HostCommonTables::Find(ExprEvaluator& evaluator, const CExecuteContext& context, const char* name,
                               Entry*& entry) {
  CteItem item{};
  if (!FindItem(evaluator, context, name, item) || item.anchor == 0) return kCteFieldNull;
  for (auto& known : entries_) {
    // The anchor's offset identifies an entry, so two references to one name share it.
    if (known->item.anchor == item.anchor) {
      entry = known.get();
      return kOk;
    }
  }
  auto fresh = std::unique_ptr<Entry>(new (std::nothrow) Entry(memory_));
  if (fresh == nullptr) return kOutOfMemory;
  fresh->item = item;
  try {
    // Entries are held by pointer: the list may grow while a caller still uses an Entry, and the
    // object itself does not move.
    entries_.push_back(std::move(fresh));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  entry = entries_.back().get();
  return kOk;
}

int32_t HostCommonTables::Make(ExprEvaluator& evaluator, CExecuteContext& context, Entry& entry) {
  entry.blocks.checker.Init(evaluator.services, &context, evaluator.arena, nullptr, nullptr);
  if (int32_t code = entry.blocks.Run(run_, evaluator, entry.item.anchor, CopiedCells::kAll, entry.fresh);
      code != kOk) {
    return code;
  }
  entry.result.Clear();
  entry.last.Clear();
  if (int32_t code = AddFresh(entry); code != kOk) return code;
  // The anchor's run is not counted. With a depth of 3, iterations 1 to 3 run and the fourth fails
  // with "4" as the message text.
  for (uint32_t iteration = 1; entry.item.recursive != 0 && entry.last.Count() != 0; ++iteration) {
    if (int32_t code = ticker_.Check(); code != kOk) return code;
    if (iteration > context.cte_max_recursion_depth) {
      if (context.message_text != nullptr && context.message_size > 0) {
        std::snprintf(context.message_text, context.message_size, "%u", iteration);
      }
      return kCteRecursionLimit;
    }
    entry.iterating = true;
    // Each run's rows are copied out: the readers it made can go, else a
    // recursion that reads a table runs out of them after a few dozen runs.
    const uint32_t steps = run_.StepMark();
    const int32_t code = entry.blocks.Run(run_, evaluator, entry.item.recursive, CopiedCells::kAll, entry.fresh);
    run_.ReleaseStepsAfter(steps);
    // Taken back before the code is looked at, so that a failed run does not leave the entry
    // marked as iterating.
    entry.iterating = false;
    if (code != kOk) return code;
    if (int32_t added = AddFresh(entry); added != kOk) return added;
  }
  entry.made = true;
  return kOk;
}

// Under UNION, a result of 1, 2 and fresh rows 2, 3, 3 leave 1, 2, 3 in the result and 3 in last:
// the second 3 is found in the result the first one just joined.
int32_t HostCommonTables::AddFresh(Entry& entry) {
  entry.last.Clear();
  const bool distinct = entry.item.recursive_op == kSetOpUnion;
  for (uint64_t r = 0; r < entry.fresh.Count(); ++r) {
    if (int32_t code = ticker_.Tick(); code != kOk) return code;
    const ValueCell* row = entry.fresh.Row(r);
    const uint8_t width = entry.fresh.Width();
    if (distinct) {
      bool held = false;
      if (int32_t code = entry.result.Holds(row, width, held); code != kOk) return code;
      if (held) continue;
    }
    if (int32_t code = entry.result.Append(row, width); code != kOk) return code;
    if (int32_t code = entry.last.Append(row, width); code != kOk) return code;
    if ((r & (StopTicker::kRowsPerCheck - 1)) == 0) {
      if (int32_t code = Charge(entry); code != kOk) return code;
    }
  }
  return Charge(entry);
}

// Only the difference is told to the budget: from 100 charged to 160 held it takes 60, from 160
// down to 40 it gives 120 back. A refused Take leaves charged as it was, so Clear returns what was
// really taken.
int32_t HostCommonTables::Charge(Entry& entry) {
  if (memory_ == nullptr) return kOk;
  const uint64_t held = entry.result.HeldBytes() + entry.last.HeldBytes() + entry.fresh.HeldBytes();
  if (held <= entry.charged) {
    memory_->Give(entry.charged - held);
    entry.charged = held;
    return kOk;
  }
  if (int32_t code = memory_->Take(held - entry.charged); code != kOk) return code;
  entry.charged = held;
  return kOk;
}

void HostCommonTables::Clear() {
  for (auto& entry : entries_) {
    if (memory_ != nullptr) memory_->Give(entry->charged);
  }
  entries_.clear();
}

}  // namespace trelun
