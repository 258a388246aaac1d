// Stored records against plain memory: reading one INT column (the first,
// a middle and the last of 40) against the same field of a plain struct;
// building a 10-column record against a memcpy of its bytes; rebuilding a
// row with one column changed against building the whole row afresh.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/stored_record_reader.h"

namespace {

using namespace trelun;

// A table of the given column types; every entry numbered as its slot.
struct BenchTable {
  std::vector<FieldInfo> fields;
  ObjectColumns columns;
  explicit BenchTable(const std::vector<ValueType>& types) : fields(types.size()) {
    for (size_t i = 0; i < types.size(); ++i) {
      std::memset(&fields[i], 0, sizeof fields[i]);
      fields[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
      fields[i].m_nValueType = static_cast<uint8_t>(types[i]);
    }
    columns.columnCount = static_cast<uint8_t>(types.size());
    columns.fields = fields.data();
  }
};

// One buffer, reused for every record.
class ReusedBuffer final : public IRecordBufferSource {
 public:
  int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) override {
    if (m_bytes.size() < size) m_bytes.resize(size);
    buffer = m_bytes.data();
    return 0;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

class ConstantEvaluator final : public IAssignmentEvaluator {
 public:
  int32_t EvaluateAssignment(const ColumnAssignment&, RecordView, ValueCell& value) override {
    value = IntCell(++m_next);
    return 0;
  }

 private:
  int32_t m_next = 0;
};

std::vector<uint8_t> BuildOnce(const BenchTable& table, const std::vector<ValueCell>& cells) {
  ReusedBuffer buffers;
  RecordBuildContext context;
  context.columns = table.columns;
  context.buffers = &buffers;
  CInsertRecordBuilder builder(context);
  uint32_t length = 0;
  if (builder.RecordSizeOf(cells.data(), kHeadKindNone, &length) != 0) std::abort();
  RecordDescriptor out;
  if (builder.BuildFromValues(cells.data(), length, out) != 0) std::abort();
  return std::vector<uint8_t>(out.record, out.record + out.length);
}

const BenchTable& FortyInts() {
  static const BenchTable table(std::vector<ValueType>(40, ValueType::Int));
  return table;
}

const std::vector<uint8_t>& FortyIntRecord() {
  static const std::vector<uint8_t> record = [] {
    std::vector<ValueCell> cells;
    for (int i = 0; i < 40; ++i) cells.push_back(IntCell(i * 7));
    return BuildOnce(FortyInts(), cells);
  }();
  return record;
}

struct FortyIntStruct {
  int32_t values[40];
};

void BM_GetFieldValue(benchmark::State& state) {
  const auto column = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t>& record = FortyIntRecord();
  const RecordView view{record.data(), static_cast<uint32_t>(record.size())};
  CTrelunBufferPool pool;
  ValueCell cell{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetFieldValue(FortyInts().columns, view, column, cell, pool));
    benchmark::DoNotOptimize(cell.Int());
  }
}
BENCHMARK(BM_GetFieldValue)->Arg(1)->Arg(20)->Arg(40);

void BM_StructField(benchmark::State& state) {
  const auto column = static_cast<uint32_t>(state.range(0));
  FortyIntStruct row{};
  for (int i = 0; i < 40; ++i) row.values[i] = i * 7;
  const FortyIntStruct* place = &row;
  for (auto _ : state) {
    benchmark::DoNotOptimize(place);
    benchmark::DoNotOptimize(place->values[column - 1]);
  }
}
BENCHMARK(BM_StructField)->Arg(1)->Arg(20)->Arg(40);

const BenchTable& TenMixed() {
  static const BenchTable table({ValueType::Int, ValueType::Varchar, ValueType::Bigint, ValueType::Double,
                                 ValueType::Int, ValueType::Varchar, ValueType::Date, ValueType::Int,
                                 ValueType::Varchar, ValueType::Int});
  return table;
}

std::vector<ValueCell> TenMixedCells() {
  static const std::string name = "a name of some length";
  static const std::string city = "Hangzhou";
  static const std::string note = "short";
  return {IntCell(1),          BytesCell(ValueType::Varchar, name.data(), static_cast<uint32_t>(name.size())),
          BigintCell(1 << 30), DoubleCell(2.5, ValueType::Double),
          IntCell(5),          BytesCell(ValueType::Varchar, city.data(), static_cast<uint32_t>(city.size())),
          DateCell({1, 2, 2024}), IntCell(8),
          BytesCell(ValueType::Varchar, note.data(), static_cast<uint32_t>(note.size())), IntCell(10)};
}

void BM_BuildTenColumns(benchmark::State& state) {
  const std::vector<ValueCell> cells = TenMixedCells();
  ReusedBuffer buffers;
  RecordBuildContext context;
  context.columns = TenMixed().columns;
  context.buffers = &buffers;
  CInsertRecordBuilder builder(context);
  for (auto _ : state) {
    uint32_t length = 0;
    benchmark::DoNotOptimize(builder.RecordSizeOf(cells.data(), kHeadKindNone, &length));
    RecordDescriptor out;
    benchmark::DoNotOptimize(builder.BuildFromValues(cells.data(), length, out));
    benchmark::DoNotOptimize(out.record);
  }
}
BENCHMARK(BM_BuildTenColumns);

void BM_MemcpyTenColumns(benchmark::State& state) {
  const std::vector<uint8_t> record = BuildOnce(TenMixed(), TenMixedCells());
  std::vector<uint8_t> copy(record.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(record.data());
    std::memcpy(copy.data(), record.data(), record.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_MemcpyTenColumns);

void BM_UpdateOneColumn(benchmark::State& state) {
  const std::vector<uint8_t> previous = BuildOnce(TenMixed(), TenMixedCells());
  const RecordView view{previous.data(), static_cast<uint32_t>(previous.size())};
  ReusedBuffer buffers;
  ConstantEvaluator evaluator;
  RecordBuildContext context;
  context.columns = TenMixed().columns;
  context.buffers = &buffers;
  context.evaluator = &evaluator;
  CRecordBuilder builder(context);
  const int marker = 0;
  std::vector<const ColumnAssignment*> assignments(10, nullptr);
  assignments[4] = reinterpret_cast<const ColumnAssignment*>(&marker);
  ValueCell cells[10] = {};
  bool changed[10] = {};
  for (auto _ : state) {
    uint32_t length = 0;
    benchmark::DoNotOptimize(
        builder.PrepareUpdateValues(assignments.data(), view, kHeadKindNone, cells, changed, &length));
    RecordDescriptor out;
    benchmark::DoNotOptimize(builder.RebuildWithValues(cells, changed, view, length, out));
    benchmark::DoNotOptimize(out.record);
  }
}
BENCHMARK(BM_UpdateOneColumn);

}  // namespace

BENCHMARK_MAIN();
