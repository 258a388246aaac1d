#include "server/catalog/views/profile_views.h"

#include <charconv>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/system/sessions/query_profiles.h"
#include "server/system/sessions/session_info.h"
#include "server/system/view_value.h"

namespace trelun {
namespace {

// The stages in the order the views list them, each with its duration's
// place in a profile (0 is the total).
struct Stage {
  const char* name;
  int duration;
};
constexpr Stage kStages[] = {
    {"starting", 1},      {"preparing", 2},     {"system lock", 3},        {"optimizing", 4},
    {"executing", 5},     {"query end", 7},     {"sending data", 6},       {"freeing items", 8},
    {"logging slow query", 9}, {"cleaning up", 10},
};
static_assert(std::size(kStages) == kProfileDurations - 1);

// V$PROFILING leaves out stages shorter than this (seconds).
constexpr double kShortestListedStage = 0.00001;

const QueryProfile* Newest(const QueryProfileRing& ring) {
  const QueryProfile& newest = ring.entry(ring.index());
  return newest.query_id != 0 ? &newest : nullptr;
}

const QueryProfile* WithId(const QueryProfileRing& ring, uint32_t query_id) {
  for (int i = 0; i < kProfileRingEntries; ++i) {
    if (query_id != 0 && ring.entry(i).query_id == query_id) return &ring.entry(i);
  }
  return nullptr;
}

// The profile of FOR QUERY n; null for a missing or unmatched number.
const QueryProfile* ForQuery(const QueryProfileRing& ring, const char* text) {
  int64_t n = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, n);
  if (error != std::errc() || stop == text) return nullptr;
  return WithId(ring, static_cast<uint32_t>(n));
}

// The profile V$PROFILING lists: FOR QUERY, else an equality on QUERY_ID,
// else the newest.
int32_t ChooseProfiling(const SystemViewContext& context, const QueryProfileRing& ring, SystemViewScan& scan,
                        const QueryProfile*& chosen) {
  if (context.for_query != nullptr) {
    chosen = ForQuery(ring, context.for_query);
    return kOk;
  }
  ValueCell value{};
  bool found = false;
  const int32_t code = scan.FindEqualValue(1, value, found);
  if (code == kOk && found && (value.type == ValueType::Int || value.type == ValueType::Bigint)) {
    const int64_t id = value.type == ValueType::Int ? value.Int() : value.Bigint();
    chosen = WithId(ring, static_cast<uint32_t>(id));
  } else {
    chosen = Newest(ring);
  }
  value.Clear();
  return code;
}

// The session's ring, or null with `code` set: kNullArgument without a
// session, kInvalidDataType for a row of fewer than `columns` cells, kOk
// while no connection keeps profiles for the session.
QueryProfileRing* SessionRing(const SystemViewContext& context, const SystemViewRow& row, uint32_t columns,
                              int32_t& code) {
  code = context.session == nullptr ? kNullArgument : row.cell_count < columns ? kInvalidDataType : kOk;
  return code == kOk ? context.session->profiles : nullptr;
}

}  // namespace

int32_t FillProfilesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  int32_t code = kOk;
  QueryProfileRing* ring = SessionRing(context, row, 3, code);
  if (ring == nullptr) return code;
  // The statement that reads the history is not added to it.
  ring->SkipOnce();
  for (int step = 1; step <= kProfileRingEntries && code == kOk; ++step) {
    const QueryProfile& entry = ring->entry((ring->index() + step) % kProfileRingEntries);
    if (entry.query_id == 0) continue;
    SetViewValueInt(row.cells[0], static_cast<int32_t>(entry.query_id));
    row.cells[1].SetDouble(entry.durations[kTotalDuration], ValueType::Double);
    SetViewText(row.cells[2], entry.text);
    code = OfferViewRow(scan, row);
  }
  return code;
}

int32_t FillProfileView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  int32_t code = kOk;
  const QueryProfileRing* ring = SessionRing(context, row, 3, code);
  if (ring == nullptr) return code;
  const QueryProfile* profile = context.for_query != nullptr ? ForQuery(*ring, context.for_query) : Newest(*ring);
  for (size_t k = 0; profile != nullptr && k < std::size(kStages) && code == kOk; ++k) {
    SetViewValueInt(row.cells[0], static_cast<int32_t>(profile->query_id));
    SetViewText(row.cells[1], kStages[k].name);
    row.cells[2].SetDouble(profile->durations[kStages[k].duration], ValueType::Double);
    code = OfferViewRow(scan, row);
  }
  return code;
}

int32_t FillProfilingView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  int32_t code = kOk;
  const QueryProfileRing* ring = SessionRing(context, row, 6, code);
  if (ring == nullptr) return code;
  const QueryProfile* profile = nullptr;
  code = ChooseProfiling(context, *ring, scan, profile);
  for (size_t k = 0; profile != nullptr && k < std::size(kStages) && code == kOk; ++k) {
    const double duration = profile->durations[kStages[k].duration];
    if (duration < kShortestListedStage) continue;
    SetViewValueInt(row.cells[0], static_cast<int32_t>(profile->query_id));
    SetValueInt(row.cells[1], static_cast<int32_t>(k));
    SetViewText(row.cells[2], kStages[k].name);
    row.cells[3].SetDouble(duration, ValueType::Double);
    row.cells[4].SetDouble(0, ValueType::Double);
    row.cells[5].SetDouble(0, ValueType::Double);
    code = OfferViewRow(scan, row);
  }
  return code;
}

}  // namespace trelun
