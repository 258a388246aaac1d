// Recovery at start from the redo log: a new instance (both services
// started by trelun-config) takes kRows committed single-row INSERTs into a
// cached table with an INT primary key (8 clients, autocommit, each commit
// acknowledged once its redo is durable); both services are killed (-9) and
// started again, and the time from the start until a client is served is
// the subject: the redo reader, the plan, the take-back and re-apply
// passes, and the start itself (the counter plain_start_ms is the same
// instance's next start, after a clean stop, with nothing to recover;
// normal_path_ms the time the same rows took through the server as
// clients sent them). A transaction left open from before the rows keeps
// the saved points behind them, so that recovery applies every row.
// The baseline reads the same redo files (a copy taken at the kill) in
// 4 MiB pieces and puts the same rows, key and 100-byte row image, into an
// absl::btree_map. Each repetition uses a new instance: recovery reads the
// whole online log.
#include <fcntl.h>
#include <mysql.h>
#include <unistd.h>

#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_instance.h"
#include "platform/tests/support/service_processes.h"

namespace trelun::bench {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kRows = 100000;
constexpr int kWriters = 8;
constexpr size_t kRowImage = 100;
constexpr const char* kRecoveredLine = "301000008";

using Clock = std::chrono::steady_clock;

MYSQL* Connect(uint16_t port) {
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", kInstancePassword, nullptr, port, nullptr, 0) == nullptr) {
    mysql_close(client);
    return nullptr;
  }
  return client;
}

bool Run(MYSQL* client, const std::string& statement) { return mysql_query(client, statement.c_str()) == 0; }

// Served within two minutes: true.
bool ServedAgain(uint16_t port) {
  const Clock::time_point end = Clock::now() + std::chrono::minutes(2);
  while (Clock::now() < end) {
    if (MYSQL* client = Connect(port)) {
      const bool ok = Run(client, "SELECT COUNT(*) FROM b.t");
      if (MYSQL_RES* rows = mysql_store_result(client)) mysql_free_result(rows);
      mysql_close(client);
      if (ok) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string Row(int64_t id) {
  std::string row = std::to_string(id);
  row.resize(kRowImage, 'r');
  return row;
}

// The statements of ids 0 to count - 1 (statement_of(id)), each its own
// acknowledged transaction, sent by kWriters clients (ids dealt in turn):
// false when a client cannot connect or a statement fails.
template <typename StatementOf>
bool RunOnWriters(uint16_t port, int64_t count, StatementOf statement_of) {
  std::atomic<bool> ok{true};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      MYSQL* client = Connect(port);
      if (client == nullptr) {
        ok = false;
        return;
      }
      for (int64_t id = w; id < count && ok; id += kWriters) {
        if (!Run(client, statement_of(id))) ok = false;
      }
      mysql_close(client);
    });
  }
  for (std::thread& writer : writers) writer.join();
  return ok;
}

// The table and its rows, each its own acknowledged transaction; *open
// holds a transaction begun before them, still open, which keeps the
// saved points behind every row; *seconds the time the rows took.
bool Fill(uint16_t port, MYSQL** open, double* seconds) {
  MYSQL* setup = Connect(port);
  if (setup == nullptr) return false;
  const bool made = Run(setup, "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 256M") &&
                    Run(setup, "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 256M") &&
                    Run(setup, "CREATE DATABASE b") &&
                    Run(setup, "CREATE TABLE b.t (id INT NOT NULL, v INT NOT NULL, name VARCHAR(100), PRIMARY KEY (id))");
  if (!made || !Run(setup, "BEGIN") || !Run(setup, "INSERT INTO b.t VALUES (-1, -1, 'open')")) {
    mysql_close(setup);
    return false;
  }
  *open = setup;
  const Clock::time_point begin = Clock::now();
  const bool ok = RunOnWriters(port, kRows, [](int64_t id) {
    return "INSERT INTO b.t VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ", '" + Row(id) + "')";
  });
  *seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  return ok;
}

std::string FolderText(const std::string& folder) {
  std::string text;
  std::error_code error;
  for (const auto& file : fs::recursive_directory_iterator(folder, error)) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// The count in the last "n applied again" of the recovery lines; -1 none.
int64_t AppliedAgain(const std::string& log) {
  const size_t line = log.rfind(kRecoveredLine);
  if (line == std::string::npos) return -1;
  const size_t words = log.find(" applied again", line);
  if (words == std::string::npos) return -1;
  size_t begin = words;
  while (begin > line && std::isdigit(static_cast<unsigned char>(log[begin - 1])) != 0) --begin;
  return begin == words ? -1 : std::stoll(log.substr(begin, words - begin));
}

std::string RedoFolderOf(const std::string& home) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(home, error)) {
    if (entry.is_directory() && entry.path().filename() == "Redo") return entry.path().string();
  }
  return {};
}

// The redo files as they were at the last kill, for the baseline.
std::string& KeptRedo() {
  static std::string folder;
  return folder;
}

void BM_RecoveringStart(benchmark::State& state) {
  for (auto _ : state) {
    RunningInstance instance(TRELUN_BENCH_BIN_DIR,
                             "--system-size 4 --cache-size 64 --table-size 64 --index-size 64");
    MYSQL* open = nullptr;
    double filled = 0;
    const bool rows_in = instance.running && Fill(instance.port, &open, &filled);
    if (!rows_in) {
      if (open != nullptr) mysql_close(open);
      state.SkipWithError("the instance did not start or take its rows");
      break;
    }
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    mysql_close(open);
    const std::string redo = RedoFolderOf(instance.home);
    if (KeptRedo().empty()) {
      KeptRedo() = (fs::temp_directory_path() / ("trelun-bench-redo-" + std::to_string(getpid()))).string();
    }
    std::error_code error;
    fs::remove_all(KeptRedo(), error);
    fs::copy(redo, KeptRedo(), fs::copy_options::recursive, error);

    const Clock::time_point begin = Clock::now();
    const bool started = RunQuietly(instance.bin + "/trelun-config start " + instance.home) == 0;
    const bool served = started && ServedAgain(instance.port);
    const double recovering = std::chrono::duration<double>(Clock::now() - begin).count();
    const int64_t applied = AppliedAgain(FolderText(instance.home + "Data/Trelun/Log/"));
    if (!served || applied < kRows) {
      const std::string why = served ? "the start applied " + std::to_string(applied) + " rows of " +
                                           std::to_string(kRows)
                                     : std::string("the start did not serve within its bound");
      state.SkipWithError(why.c_str());
      break;
    }
    (void)RunQuietly(instance.bin + "/trelun-config stop " + instance.home);
    const Clock::time_point plain_begin = Clock::now();
    const bool again = RunQuietly(instance.bin + "/trelun-config start " + instance.home) == 0 &&
                       ServedAgain(instance.port);
    const double plain = std::chrono::duration<double>(Clock::now() - plain_begin).count();
    if (!again) {
      state.SkipWithError("the start after recovery failed");
      break;
    }
    state.SetIterationTime(recovering);
    state.counters["plain_start_ms"] = plain * 1000;
    // The same rows through the server's normal path: 8 clients, each row
    // its own acknowledged commit.
    state.counters["normal_path_ms"] = filled * 1000;
    state.counters["applied"] = static_cast<double>(applied);
  }
}
BENCHMARK(BM_RecoveringStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ReadLogAndApplyToMap(benchmark::State& state) {
  if (KeptRedo().empty()) {
    state.SkipWithError("no redo files kept (the recovery benchmark runs first)");
    return;
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(KeptRedo())) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::vector<char> piece(4 << 20);
  for (auto _ : state) {
    for (const std::string& path : files) {
      const int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      off_t at = 0;
      for (ssize_t got = 0; (got = pread(fd, piece.data(), piece.size(), at)) > 0;) at += got;
      close(fd);
    }
    absl::btree_map<int64_t, std::string> rows;
    for (int64_t id = 0; id < kRows; ++id) rows.emplace(id, Row(id));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ReadLogAndApplyToMap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The start after a kill that follows UPDATEs of a column no key names,
// on a table of kTableRows rows with two secondary keys: the rows go in
// first (1000 a statement), then a transaction is left open (the saved
// points stay behind what follows), then kUpdatedRows rows, every tenth,
// are updated once each by a one-row UPDATE (8 clients, autocommit), as a
// sysbench update-non-index load does. The recovery takes back and applies again every UPDATE; the
// keys need no fill from the rows (keys_filled: the start's lines saying
// it filled a key again). The counter two_key_builds_ms is what filling
// both keys from the rows costs on the recovered table: two CREATE INDEX
// of the same shape, timed after the start.
constexpr int64_t kTableRows = 100000;
constexpr int64_t kUpdatedRows = kTableRows / 10;

bool FillAndUpdate(uint16_t port, MYSQL** open) {
  MYSQL* setup = Connect(port);
  if (setup == nullptr) return false;
  bool ok = Run(setup, "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 256M") &&
            Run(setup, "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 256M") &&
            Run(setup, "CREATE DATABASE b") &&
            Run(setup, "CREATE TABLE b.held (id INT NOT NULL, PRIMARY KEY (id))") &&
            Run(setup, "CREATE TABLE b.t (id INT NOT NULL, k INT NOT NULL, c INT NOT NULL, pad CHAR(60) NOT NULL, "
                       "PRIMARY KEY (id), KEY kk (k), KEY kp (pad))");
  for (int64_t first = 0; ok && first < kTableRows; first += 1000) {
    std::string statement = "INSERT INTO b.t VALUES ";
    for (int64_t id = first; id < first + 1000 && id < kTableRows; ++id) {
      statement += (id > first ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id % 977) + ", 0, '" +
                   std::to_string(id * 7919 % 100003) + "-pad')";
    }
    ok = Run(setup, statement);
  }
  if (!ok || !Run(setup, "BEGIN") || !Run(setup, "INSERT INTO b.held VALUES (1)")) {
    mysql_close(setup);
    return false;
  }
  *open = setup;
  return RunOnWriters(port, kUpdatedRows,
                      [](int64_t n) { return "UPDATE b.t SET c = c + 1 WHERE id = " + std::to_string(n * 10); });
}

size_t Occurrences(const std::string& text, const char* code) {
  size_t n = 0;
  for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
  return n;
}

// The time two keys over the table's columns take to be made from its rows.
double TwoKeyBuildsSeconds(uint16_t port) {
  MYSQL* client = Connect(port);
  if (client == nullptr) return -1;
  const Clock::time_point begin = Clock::now();
  const bool made = Run(client, "CREATE INDEX kk2 ON b.t (k)") && Run(client, "CREATE INDEX kp2 ON b.t (pad)");
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  mysql_close(client);
  return made ? seconds : -1;
}

void BM_RecoveringStartAfterUpdatesOfNoKeyColumn(benchmark::State& state) {
  for (auto _ : state) {
    RunningInstance instance(TRELUN_BENCH_BIN_DIR,
                             "--system-size 4 --cache-size 64 --table-size 64 --index-size 64");
    MYSQL* open = nullptr;
    if (!instance.running || !FillAndUpdate(instance.port, &open)) {
      if (open != nullptr) mysql_close(open);
      state.SkipWithError("the instance did not start or take its rows and updates");
      break;
    }
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    mysql_close(open);
    const Clock::time_point begin = Clock::now();
    const bool served = RunQuietly(instance.bin + "/trelun-config start " + instance.home) == 0 &&
                        ServedAgain(instance.port);
    const double recovering = std::chrono::duration<double>(Clock::now() - begin).count();
    const std::string log = FolderText(instance.home + "Data/Trelun/Log/");
    if (!served || AppliedAgain(log) < kUpdatedRows) {
      state.SkipWithError("the start did not serve, or did not apply every UPDATE again");
      break;
    }
    const double builds = TwoKeyBuildsSeconds(instance.port);
    if (builds < 0) {
      state.SkipWithError("the keys could not be made");
      break;
    }
    state.SetIterationTime(recovering);
    state.counters["keys_filled"] = static_cast<double>(Occurrences(log, "301000035"));
    state.counters["two_key_builds_ms"] = builds * 1000;
    state.counters["applied"] = static_cast<double>(AppliedAgain(log));
  }
}
BENCHMARK(BM_RecoveringStartAfterUpdatesOfNoKeyColumn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace trelun::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  if (!trelun::bench::KeptRedo().empty()) std::filesystem::remove_all(trelun::bench::KeptRedo(), error);
  return 0;
}
