#include "server/sql/optimizer/build_statistics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/text/utf8_cut.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/compare_predicates.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {
namespace {

// One distinct sampled value and its number of rows.
struct ValueRun {
  const ValueCell* value;
  int64_t count;
};

// A NaN has no place in the order the buckets need (sorting by a relation
// it breaks would run out of bounds), so it counts as having no value.
bool IsNullCell(const ValueCell& v) {
  return v.type == ValueType::Null || v.type == ValueType::None || (v.type == ValueType::Double && std::isnan(v.Double()));
}

// The sampled form of a value: texts cut to their first whole characters
// within kStatisticsTextBytes (the cell still refers to the row's bytes).
ValueCell SampledForm(const ValueCell& v) {
  ValueCell cell = v;
  if (v.type == ValueType::Varchar && v.length > kStatisticsTextBytes) {
    cell.length = static_cast<uint32_t>(
        WholeCharacterPrefix(std::string_view(v.Text(), v.length), kStatisticsTextBytes));
  }
  return cell;
}

// A copy that lives as long as the statistics: texts in an owned buffer.
bool KeepCopy(ValueCell& destination, const ValueCell& source) {
  if (source.type != ValueType::Varchar) {
    destination = source;
    if (ValueCell::HoldsBuffer(destination.type)) destination.owner = 0;
    return true;
  }
  char* text = static_cast<char*>(std::malloc(source.length + 1));
  if (text == nullptr) return false;
  if (source.length > 0) std::memcpy(text, source.Text(), source.length);
  text[source.length] = '\0';
  SetTextValue(destination, text, source.length);
  destination.collation = source.collation;
  return true;
}

// Sorted sampled values grouped into runs of equal values; NULLs counted
// apart. `cells` holds the sampled forms the runs point into.
void GroupSample(const ValueCell* values, int32_t count, int32_t stride, std::vector<ValueCell>& cells,
                 std::vector<ValueRun>& runs, int64_t& nulls) {
  nulls = 0;
  cells.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const ValueCell& v = values[static_cast<size_t>(i) * static_cast<size_t>(stride)];
    if (IsNullCell(v)) {
      ++nulls;
    } else {
      cells.push_back(SampledForm(v));
    }
  }
  std::sort(cells.begin(), cells.end(),
            [](const ValueCell& a, const ValueCell& b) { return CompareLess(a, b) == 1; });
  for (const ValueCell& v : cells) {
    if (!runs.empty() && CompareEqual(*runs.back().value, v) == 1) {
      ++runs.back().count;
    } else {
      runs.push_back({&v, 1});
    }
  }
}

// The 16 runs with the most rows, most first; on equal counts the earlier
// (lower) value stays above.
class FrequentRuns {
 public:
  void Offer(int32_t run, const std::vector<ValueRun>& runs) {
    int32_t pos = filled_;
    while (pos > 0 && runs[static_cast<size_t>(slots_[pos - 1])].count < runs[static_cast<size_t>(run)].count) {
      --pos;
    }
    if (pos >= kFrequentValueSlots) return;
    const int32_t last = std::min(filled_, kFrequentValueSlots - 1);
    for (int32_t i = last; i > pos; --i) slots_[i] = slots_[i - 1];
    slots_[pos] = run;
    filled_ = std::min(filled_ + 1, kFrequentValueSlots);
  }
  bool CopyInto(ColumnStatistics& stats, const std::vector<ValueRun>& runs) const {
    for (int32_t i = 0; i < filled_; ++i) {
      const ValueRun& run = runs[static_cast<size_t>(slots_[i])];
      stats.frequent[i].fraction = static_cast<float>(static_cast<double>(run.count) / stats.rows);
      if (!KeepCopy(stats.frequent[i].value, *run.value)) return false;
    }
    return true;
  }

 private:
  int32_t slots_[kFrequentValueSlots] = {};
  int32_t filled_ = 0;
};

// Equi-depth buckets over the runs: each closes near a multiple of rows/B,
// and never so late that the values left could not fill the buckets left.
bool FillBuckets(const std::vector<ValueRun>& runs, ColumnStatistics& stats, FrequentRuns& frequent) {
  const int32_t d = static_cast<int32_t>(runs.size());
  const int32_t planned = std::min(d, kMaxHistogramBuckets);
  stats.buckets = new (std::nothrow) HistogramBucket[static_cast<size_t>(planned)]();
  if (stats.buckets == nullptr) return false;
  const double step = static_cast<double>(stats.rows) / planned;
  double target = step;
  int64_t total = 0;
  int64_t in_bucket = 0;
  int32_t closed = 0;
  const ValueCell* low = runs[0].value;
  auto close_at = [&](int32_t last_run) {
    HistogramBucket& b = stats.buckets[closed];
    stats.bucket_count = static_cast<uint16_t>(closed + 1);  // the destructor releases what is copied
    b.fraction = static_cast<float>(static_cast<double>(in_bucket) / stats.rows);
    return KeepCopy(b.low, *low) && KeepCopy(b.high, *runs[static_cast<size_t>(last_run)].value);
  };
  for (int32_t i = 0; i < d; ++i) {
    const int64_t count = runs[static_cast<size_t>(i)].count;
    frequent.Offer(i, runs);
    total += count;
    in_bucket += count;
    ++stats.buckets[closed].distinct;
    if (i == d - 1) break;
    const int64_t next = runs[static_cast<size_t>(i) + 1].count;
    const bool close = static_cast<double>(total + next) < std::trunc(target)
                           ? planned - closed >= d - 1 - i
                           : target - static_cast<double>(total) <= static_cast<double>(total + next) - target;
    if (!close || closed + 1 >= planned) continue;
    if (!close_at(i)) return false;
    ++closed;
    low = runs[static_cast<size_t>(i) + 1].value;
    in_bucket = 0;
    target = (closed + 1) * step;
  }
  return close_at(d - 1);
}

void ResetColumn(ColumnStatistics& stats) {
  const uint8_t column = stats.column;
  stats.~ColumnStatistics();
  new (&stats) ColumnStatistics();
  stats.column = column;
}

int32_t BuildColumnFromSample(const ValueCell* values, int32_t count, int32_t stride, double q,
                              ColumnStatistics& stats) {
  std::vector<ValueCell> cells;
  std::vector<ValueRun> runs;
  int64_t nulls = 0;
  GroupSample(values, count, stride, cells, runs, nulls);
  const int64_t with_null = static_cast<int64_t>(runs.size()) + (nulls > 0 ? 1 : 0);
  stats.nulls = static_cast<int32_t>(nulls);
  stats.rows = count - stats.nulls;
  stats.distinct = static_cast<int32_t>(runs.size());
  if (runs.empty()) return kOk;  // all NULL: no buckets, equality selectivity 0
  stats.estimated_distinct = EstimateDistinctValues(count, with_null, q) - (nulls > 0 ? 1 : 0);
  stats.estimated_distinct = std::max(stats.estimated_distinct, stats.distinct);
  stats.equality_selectivity = static_cast<float>(1.0 / stats.distinct);
  FrequentRuns frequent;
  if (!FillBuckets(runs, stats, frequent) || !frequent.CopyInto(stats, runs)) return kOutOfMemory;
  return kOk;
}

TableStatistics* NewTableStatistics(uint8_t column_count) {
  auto* table = new (std::nothrow) TableStatistics();
  if (table == nullptr) return nullptr;
  table->column_count = column_count;
  table->columns = new (std::nothrow) ColumnStatistics*[column_count]();
  if (table->columns == nullptr && column_count > 0) {
    delete table;
    return nullptr;
  }
  return table;
}

uint8_t ColumnType(const ObjectInfo& table, int32_t j) {
  if (table.m_pFieldInfo == nullptr || j >= table.m_nFieldArraySize) return 0;
  const FieldInfo& field = table.m_pFieldInfo[j];
  return field.m_nFieldNo == 0 ? 0 : field.m_nValueType;
}

}  // namespace

bool HasColumnStatistics(uint8_t value_type) {
  switch (static_cast<ValueType>(value_type)) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::TinyInt:
    case ValueType::SmallInt:
    case ValueType::Decimal:
    case ValueType::Enum:
    case ValueType::Set:
      return true;
    default:
      return false;
  }
}

int32_t EstimateDistinctValues(int64_t n, int64_t d, double q) {
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (d <= 0) return 0;
  if (!(q > 0) || q > 1) q = 1;
  double estimate;
  if (n <= d) {
    estimate = static_cast<double>(d) / q;
  } else {
    const double r = static_cast<double>(n) / static_cast<double>(d) - 1;
    const double g = std::sqrt(2 * r);
    const double h = (2 * r * r + q) / (2 * g);
    const double l = std::sqrt(r - r * q + h * h);
    estimate = ((l - h) / g / r + 1) * static_cast<double>(d);
  }
  if (!std::isfinite(estimate)) return static_cast<int32_t>(std::min<double>(static_cast<double>(d), kMax));
  return static_cast<int32_t>(std::clamp(std::trunc(estimate), static_cast<double>(d), kMax));
}

int32_t BuildColumnHistogram(const ValueCell* values, int32_t count, int32_t stride, double q,
                             ColumnStatistics& stats) {
  ResetColumn(stats);
  int32_t result;
  try {
    result = BuildColumnFromSample(values, count, stride, q, stats);
  } catch (const std::bad_alloc&) {
    result = kOutOfMemory;
  }
  if (result != kOk) ResetColumn(stats);
  return result;
}

int32_t BuildTableStatistics(const ObjectInfo& table, const StatisticsSample& sample, TableStatistics** out) {
  *out = nullptr;
  if (sample.row_count <= 0 || sample.column_count == 0 || sample.cells == nullptr) return kOk;
  const int32_t n = std::min(sample.row_count, kStatisticsSampleRows);
  const ValueCell* first = sample.cells + static_cast<size_t>(sample.row_count - n) * sample.column_count;
  const double q = std::min(1.0, static_cast<double>(n) / std::max<double>(static_cast<double>(sample.table_rows), n));
  TableStatistics* fresh = NewTableStatistics(sample.column_count);
  if (fresh == nullptr) return kOutOfMemory;
  bool any = false;
  for (int32_t j = 0; j < sample.column_count; ++j) {
    if (!HasColumnStatistics(ColumnType(table, j))) continue;
    auto* column = new (std::nothrow) ColumnStatistics();
    fresh->columns[j] = column;
    if (column == nullptr) {
      FreeTableStatistics(fresh);
      return kOutOfMemory;
    }
    column->column = static_cast<uint8_t>(j + 1);
    const int32_t result = BuildColumnHistogram(first + j, n, sample.column_count, q, *column);
    if (result != kOk) {
      FreeTableStatistics(fresh);
      return result;
    }
    any = true;
  }
  if (!any) {
    FreeTableStatistics(fresh);
    return kOk;
  }
  *out = fresh;
  return kOk;
}

void InstallTableStatistics(ObjectInfo& table, TableStatistics* fresh, CDictionaryManage& dictionary) {
  if (fresh == nullptr) return;
  std::atomic_ref<TableStatistics*> slot(table.m_pStatistics);
  TableStatistics* old = slot.load(std::memory_order_acquire);
  // Two installs at once each retire the record they replaced, never the
  // same one twice.
  do {
    fresh->record_id = old != nullptr ? old->record_id : 0;
  } while (!slot.compare_exchange_weak(old, fresh, std::memory_order_release, std::memory_order_acquire));
  if (old != nullptr) dictionary.DeferFreeStatistics(old);
}

int32_t AnalyzeTableSample(ObjectInfo& table, const StatisticsSample& sample, CDictionaryManage& dictionary) {
  TableStatistics* fresh = nullptr;
  const int32_t result = BuildTableStatistics(table, sample, &fresh);
  if (result != kOk) return result;
  InstallTableStatistics(table, fresh, dictionary);
  return kOk;
}

void RegisterStatisticsRelease() {
  DescriptorReleases releases = GetDescriptorReleases();
  releases.statistics = &FreeTableStatistics;
  SetDescriptorReleases(releases);
}

}  // namespace trelun
