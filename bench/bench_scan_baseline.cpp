// Full scans through SQL against hand loops over the same stored records,
// in one program run: SELECT COUNT(*) ... WHERE w > 400 (w not indexed)
// and SELECT SUM(v) over kRows rows of a cached table and of a memory
// table of the running TrelunService of a new instance, and SELECT
// COUNT(*) ... WHERE a + b * 2 > 10 AND c LIKE 'ab%' over kConditionRows
// rows of a cached table (the evaluator benchmark's condition, so the
// compiled program runs over stored rows), through libmariadb; and the
// same answers from loops in this process over
// the same rows, built by the record builder into a cached table file
// (read as the driver reads it: BeginScan, NextScanDataID, ReadRecord)
// and into memory-resident row blocks (GetRecordBuffer by DataID), each
// column read by the stored-record reader and compared inline. The SQL
// figures include the client round trip (one statement, one row). The
// answers of both sides are checked before timing. Compare the medians of
// --benchmark_repetitions=5 (the default here).
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_client.h"
#include "bench/bench_servers.h"
#include "bench/cached_table_fixture.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/stored_record_reader.h"

namespace trelun::bench {
namespace {

constexpr int64_t kRows = 200000;
constexpr int64_t kConditionRows = 1000000;
constexpr int64_t kRowsPerInsert = 1000;
constexpr int32_t kLimit = 400;
constexpr const char* kCondition = "a + b * 2 > 10 AND c LIKE 'ab%'";

int32_t WOf(int64_t id) { return static_cast<int32_t>((id * 7919) % 1000); }
int32_t VOf(int64_t id) { return static_cast<int32_t>(id % 100); }
// The condition table's values: as the evaluator benchmark's rows.
const char* const kTexts[] = {"abc", "xyz", "abd", "b", "ABx"};
int32_t AOf(int64_t id) { return static_cast<int32_t>(id % 7); }
int32_t BOf(int64_t id) { return static_cast<int32_t>(id % 5); }
const char* COf(int64_t id) { return kTexts[id % 5]; }
bool StartsWithAb(const char* text, uint32_t length) {
  return length >= 2 && (text[0] | 0x20) == 'a' && (text[1] | 0x20) == 'b';
}
bool ConditionHolds(int64_t a, int64_t b, const char* c, uint32_t length) {
  return a + b * 2 > 10 && StartsWithAb(c, length);
}

int64_t ExpectedCount() {
  int64_t count = 0;
  for (int64_t id = 1; id <= kRows; ++id) count += WOf(id) > kLimit ? 1 : 0;
  return count;
}
int64_t ExpectedSum() {
  int64_t sum = 0;
  for (int64_t id = 1; id <= kRows; ++id) sum += VOf(id);
  return sum;
}
int64_t ExpectedConditionCount() {
  int64_t count = 0;
  for (int64_t id = 1; id <= kConditionRows; ++id) {
    count += ConditionHolds(AOf(id), BOf(id), COf(id), static_cast<uint32_t>(std::strlen(COf(id)))) ? 1 : 0;
  }
  return count;
}

// ---- Through SQL ----
MYSQL* client = nullptr;

// The rows 1 to `rows` by INSERTs of kRowsPerInsert rows, `values(id)` the
// text of one row's values.
template <typename Values>
bool FillTable(const std::string& table, int64_t rows, Values values) {
  for (int64_t first = 1; first <= rows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO " + table + " VALUES ";
    for (int64_t id = first; id < first + kRowsPerInsert && id <= rows; ++id) {
      if (id != first) insert += ',';
      insert += "(" + values(id) + ")";
    }
    if (!RunOrSay(client, insert)) return false;
  }
  return true;
}

bool MakeTable(const std::string& table, const std::string& options) {
  if (!RunOrSay(client, "CREATE TABLE " + table + " (id INT PRIMARY KEY, w INT, v INT)" + options)) return false;
  return FillTable(table, kRows, [](int64_t id) {
    return std::to_string(id) + "," + std::to_string(WOf(id)) + "," + std::to_string(VOf(id));
  });
}

bool MakeConditionTable() {
  if (!RunOrSay(client, "CREATE TABLE q (id INT PRIMARY KEY, a INT, b INT, c VARCHAR(16))")) return false;
  return FillTable("q", kConditionRows, [](int64_t id) {
    return std::to_string(id) + "," + std::to_string(AOf(id)) + "," + std::to_string(BOf(id)) + ",'" + COf(id) +
           "'";
  });
}

// The one number the statement answers, -1 when it fails.
int64_t Answer(const std::string& statement) {
  if (client == nullptr || mysql_query(client, statement.c_str()) != 0) return -1;
  MYSQL_RES* result = mysql_store_result(client);
  if (result == nullptr) return -1;
  MYSQL_ROW row = mysql_fetch_row(result);
  const int64_t value = row != nullptr && row[0] != nullptr ? std::stoll(row[0]) : -1;
  mysql_free_result(result);
  return value;
}

void Sql(benchmark::State& state, const std::string& statement, int64_t expected) {
  if (Answer(statement) != expected) {
    state.SkipWithError(("wrong answer: " + statement).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Answer(statement));
}

void BM_SqlCountWhereCached(benchmark::State& state) {
  Sql(state, "SELECT COUNT(*) FROM c WHERE w > " + std::to_string(kLimit), ExpectedCount());
}
BENCHMARK(BM_SqlCountWhereCached)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SqlSumCached(benchmark::State& state) { Sql(state, "SELECT SUM(v) FROM c", ExpectedSum()); }
BENCHMARK(BM_SqlSumCached)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SqlCountWhereMemory(benchmark::State& state) {
  Sql(state, "SELECT COUNT(*) FROM m WHERE w > " + std::to_string(kLimit), ExpectedCount());
}
BENCHMARK(BM_SqlCountWhereMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SqlSumMemory(benchmark::State& state) { Sql(state, "SELECT SUM(v) FROM m", ExpectedSum()); }
BENCHMARK(BM_SqlSumMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SqlConditionCached(benchmark::State& state) {
  Sql(state, std::string("SELECT COUNT(*) FROM q WHERE ") + kCondition, ExpectedConditionCount());
}
BENCHMARK(BM_SqlConditionCached)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Hand loops over the stored records ----

// A table's columns, as the record builder and reader see them.
struct Columns {
  std::vector<FieldInfo> fields;
  ObjectColumns columns;
  explicit Columns(std::initializer_list<ValueType> types) : fields(types.size()) {
    size_t i = 0;
    for (ValueType type : types) {
      std::memset(&fields[i], 0, sizeof fields[i]);
      fields[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
      fields[i].m_nValueType = static_cast<uint8_t>(type);
      ++i;
    }
    columns.columnCount = static_cast<uint8_t>(fields.size());
    columns.fields = fields.data();
  }
};
// (id, w, v) of the COUNT and SUM tables; (id, a, b, c) of the condition's.
const Columns kColumns{ValueType::Int, ValueType::Int, ValueType::Int};
const Columns kConditionColumns{ValueType::Int, ValueType::Int, ValueType::Int, ValueType::Varchar};

class OneBuffer final : public IRecordBufferSource {
 public:
  int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) override {
    if (bytes_.size() < size) bytes_.resize(size);
    buffer = bytes_.data();
    return 0;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// A row of `columns` as a stored record.
std::vector<uint8_t> StoredRecord(const Columns& columns, const ValueCell* cells) {
  OneBuffer buffers;
  RecordBuildContext context;
  context.columns = columns.columns;
  context.buffers = &buffers;
  CInsertRecordBuilder builder(context);
  uint32_t length = 0;
  RecordDescriptor out;
  if (builder.RecordSizeOf(cells, kHeadKindNone, &length) != 0 || builder.BuildFromValues(cells, length, out) != 0) {
    return {};
  }
  return std::vector<uint8_t>(out.record, out.record + out.length);
}

// Row `id` of the COUNT and SUM tables, and of the condition's.
std::vector<uint8_t> StoredRow(int64_t id) {
  const ValueCell cells[3] = {IntCell(static_cast<int32_t>(id)), IntCell(WOf(id)), IntCell(VOf(id))};
  return StoredRecord(kColumns, cells);
}
std::vector<uint8_t> StoredConditionRow(int64_t id) {
  const char* c = COf(id);
  const ValueCell cells[4] = {IntCell(static_cast<int32_t>(id)), IntCell(AOf(id)), IntCell(BOf(id)),
                              BytesCell(ValueType::Varchar, c, static_cast<uint32_t>(std::strlen(c) + 1))};
  return StoredRecord(kConditionColumns, cells);
}

// What one pass adds up of a row: the WHERE's count, the column's sum, or
// the count of the condition's rows.
enum class Pass { kCountWhere, kSum, kCondition };

inline int64_t TakeCondition(const uint8_t* record, int32_t length, CTrelunBufferPool& pool) {
  const RecordView view{record, static_cast<uint32_t>(length)};
  ValueCell a{};
  ValueCell b{};
  ValueCell c{};
  if (GetFieldValue(kConditionColumns.columns, view, 2, a, pool) != 0 ||
      GetFieldValue(kConditionColumns.columns, view, 3, b, pool) != 0 ||
      GetFieldValue(kConditionColumns.columns, view, 4, c, pool) != 0 || c.Text() == nullptr) {
    return 0;
  }
  return ConditionHolds(a.Int(), b.Int(), c.Text(), c.length) ? 1 : 0;
}

inline int64_t Take(Pass pass, const uint8_t* record, int32_t length, CTrelunBufferPool& pool) {
  if (pass == Pass::kCondition) return TakeCondition(record, length, pool);
  ValueCell cell{};
  const uint32_t column = pass == Pass::kCountWhere ? 2 : 3;
  if (GetFieldValue(kColumns.columns, RecordView{record, static_cast<uint32_t>(length)}, column, cell, pool) != 0) {
    return 0;
  }
  return pass == Pass::kCountWhere ? (cell.Int() > kLimit ? 1 : 0) : cell.Int();
}

// Rows 1 to `rows` made by `make`, in a cached table file of this process.
struct CachedRows {
  CachedTable table;
  bool ready = false;
  CachedRows(int64_t rows, std::vector<uint8_t> (*make)(int64_t)) {
    if (!table.Open()) return;
    BlockContext context = table.statement.Context(table.file.get(), table.manager);
    for (int64_t id = 1; id <= rows; ++id) {
      const std::vector<uint8_t> row = make(id);
      DataID data_id = 0;
      if (row.empty() ||
          table.file->InsertRecord(context, row.data(), static_cast<int32_t>(row.size()), &data_id) != kOk) {
        return;
      }
    }
    ready = true;
  }
  // The table's rows as the query driver reads a full scan of them.
  int64_t Scan(Pass pass) {
    BlockContext context = table.statement.Context(table.file.get(), table.manager);
    CacheBlockGuard guard(table.cache.get());
    TableScan scan;
    if (table.file->BeginScan(context, *table.manager, scan) != kOk) return -1;
    RowReadRequest request;
    CTrelunBufferPool pool;
    int64_t total = 0;
    for (;;) {
      DataID id = 0;
      if (table.file->NextScanDataID(context, guard, scan, &id) != kOk) return -1;
      if (id == 0) break;
      request = RowReadRequest{};
      request.data_id = static_cast<int64_t>(id);
      if (table.file->ReadRecord(context, guard, request) != kOk || request.data == nullptr) return -1;
      total += Take(pass, request.data, request.length, pool);
    }
    (void)guard.Release(guard.session);
    return total;
  }
};

CachedRows& Cached() {
  static CachedRows rows(kRows, &StoredRow);
  return rows;
}
CachedRows& CachedCondition() {
  static CachedRows rows(kConditionRows, &StoredConditionRow);
  return rows;
}

// The memory twin: 16 KiB row blocks in process memory, as a memory data
// file holds them, read by DataID in the order the rows went in.
struct MemoryRows {
  Statement statement;
  CObjectManage manager{TableLockViewOf(*statement.table), TableLockServices{&statement.stamps, nullptr, nullptr, nullptr}};
  MemoryRowBlocks blocks;
  std::vector<std::pair<CMemoryBlock*, DataID>> rows;
  bool ready = false;
  MemoryRows() {
    BlockContext context = statement.Context(nullptr, &manager);
    for (int64_t id = 1; id <= kRows; ++id) {
      const std::vector<uint8_t> row = StoredRow(id);
      std::pair<CMemoryBlock*, DataID> placed{};
      if (blocks.Append(context, row.data(), static_cast<int32_t>(row.size()), placed.first, placed.second) != kOk) {
        return;
      }
      rows.push_back(placed);
    }
    ready = true;
  }
  int64_t Scan(Pass pass) {
    BlockContext context = statement.Context(nullptr, &manager);
    RowReadRequest request;
    CTrelunBufferPool pool;
    int64_t total = 0;
    for (const auto& [block, id] : rows) {
      request.data_id = static_cast<int64_t>(id);
      if (block->GetRecordBuffer(context, request) != kOk || request.data == nullptr) return -1;
      total += Take(pass, request.data, request.length, pool);
    }
    return total;
  }
};

MemoryRows& Memory() {
  static MemoryRows rows;
  return rows;
}

template <typename Rows>
void Hand(benchmark::State& state, Rows& rows, Pass pass, int64_t expected) {
  if (!rows.ready || rows.Scan(pass) != expected) {
    state.SkipWithError("the hand loop's rows or answer");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rows.Scan(pass));
}

void BM_HandCountWhereCached(benchmark::State& state) { Hand(state, Cached(), Pass::kCountWhere, ExpectedCount()); }
BENCHMARK(BM_HandCountWhereCached)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_HandSumCached(benchmark::State& state) { Hand(state, Cached(), Pass::kSum, ExpectedSum()); }
BENCHMARK(BM_HandSumCached)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_HandCountWhereMemory(benchmark::State& state) { Hand(state, Memory(), Pass::kCountWhere, ExpectedCount()); }
BENCHMARK(BM_HandCountWhereMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_HandSumMemory(benchmark::State& state) { Hand(state, Memory(), Pass::kSum, ExpectedSum()); }
BENCHMARK(BM_HandSumMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_HandConditionCached(benchmark::State& state) {
  Hand(state, CachedCondition(), Pass::kCondition, ExpectedConditionCount());
}
BENCHMARK(BM_HandConditionCached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  using namespace trelun::bench;
  std::vector<char*>& arguments = WithRepetitions(argc, argv);
  int count = static_cast<int>(arguments.size());
  PrintLoadAverage("at the start");
  const int code = RunOverInstance(
      &count, arguments.data(), TRELUN_BENCH_BIN_DIR, "--system-size 4 --cache-size 256 --table-size 192 --index-size 128",
      "128M", client, [] {
        return RunOrSay(client, "ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 128M") &&
               RunOrSay(client, "ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 64M") &&
               RunOrSay(client, "CREATE DATABASE b") && RunOrSay(client, "USE b") && MakeTable("c", "") &&
               MakeTable("m", " DATAFILE 'Mem'") && MakeConditionTable();
      });
  PrintLoadAverage("at the end");
  return code;
}
