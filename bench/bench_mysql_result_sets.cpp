// Text result sets: 1,000,000 rows of (INT, VARCHAR(20), DOUBLE) encoded
// through CRecordSetBson, against a hand-written encoder of the same bytes
// (std::to_chars and memcpy into one buffer); and `select 1` through the
// query handler against mysql_ping, on one libmariadb connection each.
// Also 1,000 results of one such row, a writer each (a point select's
// result: what a writer costs a statement before its rows); compare the
// figure of two builds.
#include <mysql.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_listener.h"
#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/query_statement_engine.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

constexpr int kRows = 1000000;
constexpr size_t kTextBytes = 20;

// The rows' values, made once.
struct RowData {
  RowData() : texts(kRows * kTextBytes) {
    // Each text is 20 letters with the row number written over its start: row 27 becomes "27" and
    // eighteen 'b's. The highest number, 999999, needs six of the eight bytes offered. Texts have
    // no terminator and are found by offset alone.
    for (int i = 0; i < kRows; ++i) {
      ints.push_back(i * 7 - 1000);
      doubles.push_back(i + 0.25);
      char* text = &texts[static_cast<size_t>(i) * kTextBytes];
      std::memset(text, 'a' + i % 26, kTextBytes);
      std::to_chars(text, text + 8, i);
    }
  }
  std::vector<int32_t> ints;
  std::vector<double> doubles;
  std::vector<char> texts;
};

// Built on the first call, so the benchmarks call it once before their loops to keep the million
// rows out of the timing.
const RowData& Data() {
  static const RowData* data = new RowData;
  return *data;
}

// The rows as cells, made as they are read.
class GeneratedRows final : public ResultRowSource {
 public:
  // Covers the rows from first up to, but not including, first + rows: (1, 5) gives row 5 alone.
  // The range is not checked, so it must stay within kRows.
  explicit GeneratedRows(size_t rows = kRows, size_t first = 0) : end_(first + rows), next_(first), first_(first) {}
  int32_t MoveFirst() override {
    next_ = first_;
    return kOk;
  }
  // The end is a null row with kOk, not an error code. The same three cells are refilled on every
  // call, so a row holds only until the next one is asked for.
  int32_t NextRow(const ValueCell** row) override {
    if (next_ >= end_) {
      *row = nullptr;
      return kOk;
    }
    const RowData& d = Data();
    cells_[0] = IntCell(d.ints[next_]);
    cells_[1] = BytesCell(ValueType::Varchar, &d.texts[next_ * kTextBytes], kTextBytes);
    cells_[2] = DoubleCell(d.doubles[next_], ValueType::Double);
    ++next_;
    *row = cells_;
    return kOk;
  }
  uint32_t CellCount() const override { return 3; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  size_t end_;
  size_t next_;
  size_t first_;
  ValueCell cells_[3] = {};
};

class CountingSink final : public ResultPacketSink {
 public:
  // Takes everything and only counts it, so no sending cost enters the figures. The last byte is
  // kept to give DoNotOptimize a value that depends on the output; an empty span has no back(),
  // hence the 0.
  bool SendPackets(std::span<const uint8_t> packets) override {
    bytes += packets.size();
    last = packets.empty() ? 0 : packets.back();
    return true;
  }
  size_t bytes = 0;
  uint8_t last = 0;
};

const ResultColumn* Columns() {
  static ResultColumn columns[3];
  columns[0].definition.name = "id";
  columns[1].definition.name = "name";
  columns[2].definition.name = "price";
  return columns;
}

void BM_RecordSetBson(benchmark::State& state) {
  Data();
  size_t bytes = 0;
  ResultPacketBuffer session_buffer;  // kept between statements, as a session keeps it
  for (auto _ : state) {
    CountingSink sink;
    // In the MySQL protocol the command is packet 0, so its reply starts at 1.
    uint8_t sequence = 1;
    CRecordSetBson writer(ResultSessionView{}, &sequence, sink, {Columns(), 3}, 2, &session_buffer);
    GeneratedRows rows;
    if (writer.Write(rows, true) != kOk) state.SkipWithError("write failed");
    // The size of one result set, not a sum, since the sink is new in every iteration. It can be
    // held against the other encoder's figure.
    bytes = sink.bytes;
    benchmark::DoNotOptimize(sink.last);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RecordSetBson)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneRowRecordSets(benchmark::State& state) {
  Data();
  // One iteration writes this many results, so the printed time is divided by 1,000 for the cost
  // of one.
  constexpr size_t kResults = 1000;
  ResultPacketBuffer session_buffer;
  for (auto _ : state) {
    for (size_t result = 0; result < kResults; ++result) {
      // Sink, sequence and writer are new for each result, and only the session buffer carries
      // over, so the set-up cost of a writer is paid every time.
      CountingSink sink;
      uint8_t sequence = 1;
      CRecordSetBson writer(ResultSessionView{}, &sequence, sink, {Columns(), 3}, 2, &session_buffer);
      GeneratedRows rows(1, result);
      if (writer.Write(rows, true) != kOk) state.SkipWithError("write failed");
      benchmark::DoNotOptimize(sink.last);
    }
  }
}
BENCHMARK(BM_OneRowRecordSets)->UseRealTime();

// The same rows' packets, written by hand from the same cells; the header
// packets are not written.
void BM_HandWrittenEncoder(benchmark::State& state) {
  Data();
  std::vector<uint8_t> out;
  size_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    GeneratedRows rows;
    // The buffer is emptied only after a row has taken it past 0x2000000 bytes, so the extra 4096
    // hold that last row, which is well under 100 bytes. After the first iteration the size is
    // unchanged and the call does nothing.
    out.resize(0x2000000 + 4096);
    size_t used = 0;
    uint8_t sequence = 5;  // count, three definitions, EOF
    const ValueCell* row = nullptr;
    while (rows.NextRow(&row) == kOk && row != nullptr) {
      uint8_t* packet = out.data() + used;
      char* at = reinterpret_cast<char*>(packet + 4);
      // One byte is left free for the length, which is known only once the number is written. Row
      // 0's -1000 becomes a 5 followed by its five characters. One byte is enough because the
      // values stay far below 251, where longer length forms begin.
      char* value = at + 1;
      char* end = std::to_chars(value, value + 16, row[0].Int()).ptr;
      *at = static_cast<char>(end - value);
      at = end;
      *at++ = static_cast<char>(row[1].length);
      std::memcpy(at, row[1].Text(), row[1].length);
      at += row[1].length;
      value = at + 1;
      end = std::to_chars(value, value + 32, row[2].Double()).ptr;
      *at = static_cast<char>(end - value);
      at = end;
      const auto length = static_cast<uint32_t>(at - reinterpret_cast<char*>(packet + 4));
      // The header is three bytes of payload length and one of sequence. Row 0 has 6 + 21 + 5 = 32
      // payload bytes, so used grows by 36.
      Store24(packet, length);
      // The one-byte counter goes from 255 back to 0, as packet numbers do in the protocol.
      packet[3] = sequence++;
      used += 4 + length;
      if (used > 0x2000000) {
        (void)sink.SendPackets({out.data(), used});
        used = 0;
      }
    }
    (void)sink.SendPackets({out.data(), used});
    bytes = sink.bytes;
    benchmark::DoNotOptimize(sink.last);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HandWrittenEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Answers `select 1` with one INT column.
class SelectOneExecutor final : public StatementExecutor {
 public:
  void ConfigureParser(CMySQLSession&, ServerSqlParser&) override {}
  // Does not look at the statement: whatever reaches it is answered with the one row, and the
  // writer's result code is passed on.
  int32_t Execute(CMySQLSession&, const StatementToRun&, ResultSetStarter& results, StatementOutcome*) override {
    static ResultColumn column = [] {
      ResultColumn c;
      c.definition.name = "1";
      c.static_type = ValueType::Int;
      return c;
    }();
    // Kept in a member because the row source holds only a pointer to it, which must stay valid
    // while Write reads the row.
    one_ = IntCell(1);
    CRecordSetBson* writer = results.StartResult({&column, 1});
    OneRow row(&one_);
    return writer->Write(row, true);
  }
  int32_t DescribeTable(CMySQLSession&, std::string_view, std::span<const ResultColumn>*) override {
    return kUnderDevelopment;
  }
  bool ReadOnly(const CMySQLSession&) const override { return false; }
  bool InTransaction(const CMySQLSession&) const override { return false; }

 private:
  // Gives its cell once and then null, until MoveFirst makes it available again.
  class OneRow final : public ResultRowSource {
   public:
    explicit OneRow(const ValueCell* cell) : cell_(cell) {}
    int32_t MoveFirst() override {
      given_ = false;
      return kOk;
    }
    int32_t NextRow(const ValueCell** row) override {
      *row = given_ ? nullptr : cell_;
      given_ = true;
      return kOk;
    }
    uint32_t CellCount() const override { return 1; }
    bool Hidden(uint32_t) const override { return false; }

   private:
    const ValueCell* cell_;
    bool given_ = false;
  };
  ValueCell one_{};
};

// The engine is built from the executor and the dispatcher from the engine, so these three must
// stay in this order. The listener starts last, in the constructor body.
struct QueryServer {
  QueryServer() { listener = StartBenchListener(store, &dispatcher); }
  MemoryAccountStore store;
  SelectOneExecutor executor;
  QueryStatementEngine engine{executor};
  CommandDispatcher dispatcher{&engine, nullptr};
  std::unique_ptr<MySqlListener> listener;
};

QueryServer& TheServer() {
  static QueryServer* server = new QueryServer;  // lives until the process ends
  return *server;
}

// On failure the state is already marked and the handle closed, so callers just return on null.
// Otherwise the caller closes the connection.
MYSQL* Connect(benchmark::State& state) {
  MYSQL* mysql = mysql_init(nullptr);
  if (!TheServer().listener || mysql_real_connect(mysql, "127.0.0.1", "root", kPassword, nullptr,
                                                  TheServer().listener->port(), nullptr, 0) == nullptr) {
    state.SkipWithError("no login");
    mysql_close(mysql);
    return nullptr;
  }
  return mysql;
}

void BM_SelectOne(benchmark::State& state) {
  MYSQL* mysql = Connect(state);
  if (mysql == nullptr) return;
  for (auto _ : state) {
    if (mysql_query(mysql, "select 1") != 0) state.SkipWithError("query failed");
    // The result has to be fetched and freed before the next query, or the library refuses it as
    // out of sync. This client work is part of the measured time.
    MYSQL_RES* result = mysql_store_result(mysql);
    if (result == nullptr || mysql_fetch_row(result) == nullptr) state.SkipWithError("no row");
    mysql_free_result(result);
  }
  mysql_close(mysql);
}
BENCHMARK(BM_SelectOne)->UseRealTime();

// Uses the same server and login as BM_SelectOne, so the gap between the two is what a query and
// its result add to a bare round trip.
void BM_Ping(benchmark::State& state) {
  MYSQL* mysql = Connect(state);
  if (mysql == nullptr) return;
  for (auto _ : state) {
    if (mysql_ping(mysql) != 0) state.SkipWithError("ping failed");
  }
  mysql_close(mysql);
}
BENCHMARK(BM_Ping)->UseRealTime();

}  // namespace
}  // namespace trelun::mysql

BENCHMARK_MAIN();
