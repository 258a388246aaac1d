/*
 * Collects slow statements into a bounded list under a shared lock. Record filters by class and
 * run time, then walks the entries of the statement's table to add to a matching one, replace a
 * much shorter one, or drop the statement. When the table has fewer than five entries and none
 * matches, Insert places a new one by its longest run. The vectors entries_ and object_ids_ run in
 * parallel, so whatever inserts into or removes from one must do the same to the other at the same
 * index.
 */
#include "server/system/statement_statistics.h"

#include <algorithm>
#include <limits>

#include "core/locks/session_lock_guard.h"
#include "core/text/utf8_cut.h"

namespace trelun {
namespace {

constexpr uint8_t kSelectClass = 1;

// Microseconds from one stamp to a later one; 0 when the earlier was not
// taken or the clock did not move forward.
int32_t Phase(uint64_t earlier, uint64_t later) {
  // Covers a missing later stamp too, since 0 is never above the earlier one. Stamps of 2,000,000
  // and 5,500,000 ns give 3500 us; less than a microsecond gives 0.
  if (earlier == 0 || earlier >= later) return 0;
  const uint64_t us = (later - earlier) / 1000;
  return static_cast<int32_t>(std::min<uint64_t>(us, std::numeric_limits<int32_t>::max()));
}

// Adds in 64 bits and stops at the type's maximum, so a long-lived entry's totals stick at the top
// instead of wrapping to a small or negative number.
int32_t Sum(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  return static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

uint32_t Sum(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

// Returns a view into the caller's text; the copy is made when an entry stores it.
std::string_view KeptText(std::string_view text) {
  return text.substr(0, WholeCharacterPrefix(text, StatementStatisticsList::kMostTextBytes));
}

StatementStatistics FreshEntry(const StatementTiming& statement, std::string_view text) {
  StatementStatistics entry;
  entry.object_id = statement.object_id;
  entry.hash = statement.hash;
  entry.text.assign(text);
  entry.longest_run = statement.run_time_us;
  entry.run_count = 1;
  entry.run_time = statement.run_time_us;
  entry.workload = statement.workload;
  entry.first_time = statement.begin_file_time;
  FillPhaseTimes(statement, &entry);
  return entry;
}

// The first run's time and text stay as they were; the sums grow and the longest run is raised if
// this one beats it.
void AddRun(const StatementTiming& statement, StatementStatistics* entry) {
  StatementStatistics run;
  FillPhaseTimes(statement, &run);
  entry->run_count = Sum(entry->run_count, 1);
  entry->run_time = Sum(entry->run_time, statement.run_time_us);
  entry->workload = Sum(entry->workload, statement.workload);
  entry->longest_run = std::max(entry->longest_run, statement.run_time_us);
  entry->prepare_time = Sum(entry->prepare_time, run.prepare_time);
  entry->apply_resource_time = Sum(entry->apply_resource_time, run.apply_resource_time);
  entry->index_search_time = Sum(entry->index_search_time, run.index_search_time);
  entry->execute_time = Sum(entry->execute_time, run.execute_time);
  entry->log_time = Sum(entry->log_time, run.log_time);
  entry->release_resource_time = Sum(entry->release_resource_time, run.release_resource_time);
}

}  // namespace

// Each phase runs from the previous stamp to its own, so one stamp that was not taken zeroes the
// phases on both sides of it. With logged at 0, for example, both the log and the release time
// come out as 0.
void FillPhaseTimes(const StatementTiming& statement, StatementStatistics* entry) {
  const StatementPhaseStamps& s = statement.stamps;
  entry->prepare_time = Phase(s.start, s.prepared);
  if (statement.statement_class == kSelectClass) {
    entry->apply_resource_time = 0;
    // The time between prepared and resources_taken is not reported for this class.
    entry->index_search_time = Phase(s.resources_taken, s.index_searched);
    entry->execute_time = Phase(s.index_searched, s.executed);
    entry->log_time = 0;
    entry->release_resource_time = 0;
    return;
  }
  entry->apply_resource_time = Phase(s.prepared, s.resources_taken);
  entry->index_search_time = 0;
  entry->execute_time = Phase(s.resources_taken, s.executed);
  entry->log_time = Phase(s.executed, s.logged);
  entry->release_resource_time = Phase(s.logged, s.released);
}

void StatementStatisticsList::Record(const StatementTiming& statement, uint32_t threshold_us) {
  if (statement.statement_class == kUnrecordedStatementClass || statement.run_time_us < threshold_us) return;
  const std::string_view text = KeptText(statement.text);
  CSessionCriticalPtr hold(lock_, nullptr);
  // Counts statements that pass the filter, including those the list then does not keep.
  ++recorded_;
  int32_t same_object = 0;
  StatementStatistics* candidate = nullptr;
  for (auto at = object_ids_.begin();
       (at = std::find(at, object_ids_.end(), statement.object_id)) != object_ids_.end(); ++at) {
    // The position in object_ids_ is also the position in entries_.
    StatementStatistics& entry = entries_[static_cast<size_t>(at - object_ids_.begin())];
    ++same_object;
    // Compares the shortened text with the stored one, which was shortened the same way; the full
    // text of a long statement would never match its own entry.
    if (entry.hash == statement.hash && entry.text == text) {
      AddRun(statement, &entry);
      return;
    }
    // Below half of the new run time: worth less than the new statement.
    if (uint64_t{entry.longest_run} * 2 < statement.run_time_us) candidate = &entry;
    // The fifth entry ends the walk. With a new run of 900 us, an entry whose longest run is 400
    // may be replaced, but one at 450 may not. If several qualify, the last one found goes.
    // Replacing in place leaves object_ids_ correct because the table is the same.
    if (same_object == kEntriesPerObject) {
      if (candidate != nullptr) *candidate = FreshEntry(statement, text);
      return;
    }
  }
  Insert(statement);
}

// Runs under the lock that Record holds.
void StatementStatisticsList::Insert(const StatementTiming& statement) {
  // After the last entry whose longest run is not below the statement's.
  const auto place = std::find_if(entries_.begin(), entries_.end(), [&](const StatementStatistics& entry) {
    return entry.longest_run < statement.run_time_us;
  });
  if (place == entries_.end() && entries_.size() >= kMostEntries) return;  // shorter than every kept one
  // Must come before the insert into entries_, which invalidates the iterator this index is
  // computed from.
  object_ids_.insert(object_ids_.begin() + (place - entries_.begin()), statement.object_id);
  entries_.insert(place, FreshEntry(statement, KeptText(statement.text)));
  // The list briefly holds 1001 entries, then loses its last one.
  if (entries_.size() > kMostEntries) {
    entries_.pop_back();
    object_ids_.pop_back();
  }
}

std::vector<StatementStatistics> StatementStatisticsList::Copy() const {
  CSessionCriticalPtr hold(lock_, nullptr);
  return entries_;
}

// Leaves recorded_ alone, so that figure keeps counting across a clear.
void StatementStatisticsList::Clear() {
  CSessionCriticalPtr hold(lock_, nullptr);
  entries_.clear();
  object_ids_.clear();
}

uint64_t StatementStatisticsList::recorded() const {
  CSessionCriticalPtr hold(lock_, nullptr);
  return recorded_;
}

}  // namespace trelun
