/*
 * Turns the lists of a finished redo load into a recovery plan. The control records first settle
 * how each stamp ended and where tables were emptied; the data entries of both lists are then
 * merged into reading order and sorted into apply, revert or the left-as-saved count. The sequence
 * number ties the separate lists together. Plan items point into the parse's lists, so these must
 * outlive the plan unchanged.
 */
#include "server/storage/transaction/redo_recovery_plan.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "core/common/result_codes.h"
#include "formats/redo_record.h"
#include "server/storage/transaction/redo_parse.h"

namespace trelun {
namespace {

struct Ending {
  uint64_t sequence = 0;
  bool committed = false;
};

enum class Outcome { kCommitted, kRolledBack, kOpen };

using Endings = std::unordered_map<int64_t, Ending>;

void NoteEndings(const std::vector<RedoControlEntry>& control, Endings& endings) {
  for (const RedoControlEntry& record : control) {
    const bool commit = record.kind == kRedoKindCommit;
    // A rollback record with a number above 0 is partial and does not end its transaction.
    const bool rollback = record.kind == kRedoKindRollback && record.number == 0;
    if (!commit && !rollback) continue;
    Ending& ending = endings[record.stamp];
    // The highest sequence wins whichever list is read first: a commit at 10 and a rollback at 12
    // give rolled back. Equality lets a record with sequence 0 replace the fresh default.
    if (record.sequence >= ending.sequence) ending = Ending{record.sequence, commit};
  }
}

void NoteEmptied(const std::vector<RedoControlEntry>& control, std::vector<RedoTableEmptied>& emptied) {
  for (const RedoControlEntry& record : control) {
    if (record.kind != formats::kRedoKindTableMark || record.mode != formats::kRedoTableEmptied) continue;
    const int32_t object_id = formats::TableMarkObject(record.number, record.value);
    if (object_id > 0) emptied.push_back(RedoTableEmptied{object_id, record.sequence});
  }
}

Outcome OutcomeOf(const Endings& endings, int64_t stamp) {
  const auto it = endings.find(stamp);
  if (it == endings.end()) return Outcome::kOpen;
  return it->second.committed ? Outcome::kCommitted : Outcome::kRolledBack;
}

// The save holds this statement's change undone: its transaction, stamped
// at or below the saved point, did not commit, or the statement was taken
// back before the transaction committed.
bool SavedUndone(const RedoDataEntry& entry, Outcome outcome, int64_t saved_through) {
  // The bound is inclusive: with 500 saved, an uncommitted entry stamped 500 is left alone and one
  // stamped 501 is not.
  if (saved_through == 0 || entry.stamp > saved_through) return false;
  return outcome != Outcome::kCommitted || entry.removed;
}

}  // namespace

int32_t BuildRedoRecoveryPlan(const CTrelunRedoParse& parse, int64_t saved_through, RedoRecoveryPlan* plan) {
  *plan = RedoRecoveryPlan{};
  try {
    Endings endings;
    NoteEndings(parse.control_list(1), endings);
    NoteEndings(parse.control_list(2), endings);
    NoteEmptied(parse.control_list(1), plan->emptied);
    NoteEmptied(parse.control_list(2), plan->emptied);
    // The two control lists are split by stamp, so joining them does not give reading order.
    std::sort(plan->emptied.begin(), plan->emptied.end(),
              [](const RedoTableEmptied& a, const RedoTableEmptied& b) { return a.sequence < b.sequence; });
    std::vector<RedoPlanItem> items;
    for (int n : {1, 2}) {
      const RedoEntryList& list = parse.data_list(n);
      for (const RedoDataEntry& entry : list.entries()) items.push_back(RedoPlanItem{&list, &entry});
    }
    std::sort(items.begin(), items.end(),
              [](const RedoPlanItem& a, const RedoPlanItem& b) { return a.entry->sequence < b.entry->sequence; });
    std::unordered_map<int64_t, Outcome> seen;
    for (const RedoPlanItem& item : items) {
      const Outcome outcome = OutcomeOf(endings, item.entry->stamp);
      // Counts a transaction once, at its first entry not taken back; one whose entries were all
      // taken back is not counted.
      if (!item.entry->removed && seen.emplace(item.entry->stamp, outcome).second) {
        ++(outcome == Outcome::kCommitted ? plan->committed
                                          : outcome == Outcome::kRolledBack ? plan->rolled_back : plan->open);
      }
      // Must precede the test for removed entries, which would otherwise send work the save holds
      // undone to the revert list.
      if (SavedUndone(*item.entry, outcome, saved_through)) {
        ++plan->left_as_saved;
        continue;
      }
      // A statement a cancel or a partial rollback took back is never
      // applied again; but a block written while its change was there may
      // hold it still, so it is taken back with the others.
      if (item.entry->removed) {
        plan->revert.push_back(item);
        continue;
      }
      (outcome == Outcome::kCommitted ? plan->apply : plan->revert).push_back(item);
    }
    std::reverse(plan->revert.begin(), plan->revert.end());
  } catch (const std::bad_alloc&) {
    *plan = RedoRecoveryPlan{};
    return kOutOfMemory;
  }
  return kOk;
}

}  // namespace trelun
