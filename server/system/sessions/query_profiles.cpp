/*
 * Keeps the profiles of finished statements in a fixed ring and fills the working profile they are
 * copied from. ClearProfile blanks that working profile, SetProfileText and SetStageDurations fill
 * parts of it, and Record copies it into the ring's next slot. The ring takes no lock, so a caller
 * must not let Record or Clear overlap another use of the same ring.
 */
#include "server/system/sessions/query_profiles.h"

#include <cstring>

#include "core/text/utf8_cut.h"

namespace trelun {
namespace {

constexpr int32_t kLastStatementId = 2147483646;

// Record and ClearProfile name every field: a new one must join them.
static_assert(sizeof(QueryProfile) == 2 * sizeof(uint32_t) + sizeof(double) * kProfileDurations + kProfileTextBytes);

}  // namespace

void QueryProfileRing::Record(const QueryProfile& current, int32_t* next_statement_id) {
  // Tested before the profiling switch, so the mark is used up even while profiling is off and
  // cannot swallow a later statement.
  if (skip_once_) {
    skip_once_ = false;
    return;
  }
  if (!profiling_) return;
  // The index moves before the write: from 0 the first profile goes to entry 1, the fourteenth to
  // 14, the fifteenth wraps to 0.
  index_ = index_ + 1 == kProfileRingEntries ? 0 : index_ + 1;
  QueryProfile& entry = entries_[index_];
  // The text up to its terminator: the bytes behind it are never read.
  entry.query_id = current.query_id;
  entry.table_count = current.table_count;
  std::memcpy(entry.durations, current.durations, sizeof entry.durations);
  // Stopping at 2047 bytes leaves room for the terminator even if the source has none.
  const size_t text_bytes = strnlen(current.text, sizeof current.text - 1);
  std::memcpy(entry.text, current.text, text_bytes);
  entry.text[text_bytes] = '\0';
  if (entry.query_id == 0) {
    // The new id goes into the ring's copy alone; the caller's profile keeps 0.
    entry.query_id = static_cast<uint32_t>(*next_statement_id);
    *next_statement_id = *next_statement_id >= kLastStatementId ? 1 : *next_statement_id + 1;
  }
}

void QueryProfileRing::Clear() {
  for (QueryProfile& entry : entries_) entry = QueryProfile{};
  // The next profile lands in entry 1 again; the profiling switch stays as the session set it.
  index_ = 0;
  skip_once_ = false;
}

void ClearProfile(QueryProfile* profile) {
  profile->query_id = 0;
  profile->table_count = 0;
  std::memset(profile->durations, 0, sizeof profile->durations);
  profile->text[0] = '\0';
}

void SetProfileText(std::string_view text, QueryProfile* profile) {
  const size_t take = WholeCharacterPrefix(text, kProfileTextBytes - 2);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (take > 0) std::memcpy(profile->text, text.data(), take);
  profile->text[take] = '\0';
}

void SetStageDurations(const StatementStamps& stamps, uint64_t end_ns, QueryProfile* profile) {
  const auto between = [](uint64_t from, uint64_t to) {
    // Stamps 2000000000 and 3500000000 give 1.5 seconds. A stage not reached zeroes the durations
    // on both its sides; they are not merged into one.
    return from != 0 && to != 0 && to >= from ? static_cast<double>(to - from) / 1e9 : 0.0;
  };
  const uint64_t* stage = stamps.stage_ns;  // stage 2 is stage[0]
  profile->durations[kStartToStage2] = between(stamps.start_ns, stage[0]);
  profile->durations[kStage2To3] = between(stage[0], stage[1]);
  profile->durations[kStage3To4] = between(stage[1], stage[2]);
  profile->durations[kStage4To5] = between(stage[2], stage[3]);
  // The slots do not follow stage order (5 to 6 is slot 9, 6 to the end is slot 8), so a loop over
  // the stages would misplace them.
  profile->durations[kStage5To6] = between(stage[3], stage[4]);
  profile->durations[kStage6ToEnd] = between(stage[4], end_ns);
}

}  // namespace trelun
