// A kill of TrelunService while it copies a redo record larger than the
// ring (an INSERT ... SELECT of several MB), the moment found by the
// writer's test hold, then commits acknowledged by the server started
// again, then a power cut (both services killed, the instance's shared
// memory gone) and a start: every acknowledged commit is there, the cut
// statement is wholly absent or wholly present, and the instance starts
// again after more of the same. Before the half-copied record was cut off,
// the restarted server's bytes were taken for the rest of it: in each of 5
// targeted runs the power cut then lost acknowledged commits (1 to 28 of
// 200), or the restarted server never finished its start.
//
// TRELUN_TEST_REDO_CUT_ROUNDS=n runs n rounds at moments drawn at random
// (TRELUN_TEST_SEED repeats a draw).
#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/log_ring.h"
#include "platform/tests/support/service_processes.h"
#include "server/system/redo_copy_hold.h"
#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kSourceRows = 6000;
constexpr int kPadBytes = 900;
constexpr int kCommitsAfterRestart = 200;
constexpr uint64_t KiB = 1024;

class RedoRecordCutKill : public KillTestInstance {
 protected:
  void SetUp() override {
    KillTestInstance::SetUp();
    if (HasFatalFailure()) return;
    hold_folder_ = home_ + "redo-hold";
    fs::create_directories(hold_folder_);
    setenv(kHoldRedoVariable, hold_folder_.c_str(), 1);  // the services started from here inherit it
  }
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    unsetenv(kHoldRedoVariable);
    KillTestInstance::TearDown();
  }

  // Starts both services; a connection to the test's database once its
  // tables answer (the first start: once the server answers).
  void Start(bool first = false) {
    const CommandResult started = Config("start");
    ASSERT_EQ(started.exit_code, 0) << started.output;
    if (client_ != nullptr) mysql_close(client_);
    client_ = first ? ConnectWhenTablesAnswer(nullptr, "SELECT 1")
                    : ConnectWhenTablesAnswer("cut", "SELECT COUNT(*) FROM acked");
    ASSERT_NE(client_, nullptr);
  }

  // The redo ring's writing byte, read from its shared-memory file.
  int RingWritingByte() const {
    std::ifstream ring(object_folder_ + "TrelunSysLogFile", std::ios::binary);
    ring.seekg(offsetof(formats::LogRingHeader, redoWriting));
    char byte = 0;
    return ring.get(byte) ? static_cast<unsigned char>(byte) : -1;
  }

  long long Count(const std::string& table, const std::string& where = "") {
    unsigned error = 0;
    const auto rows = RowCells(client_, "SELECT COUNT(*) FROM " + table + where, &error);
    EXPECT_EQ(error, 0u) << table;
    return rows.empty() ? -1 : std::stoll(rows[0][0]);
  }

  // One round: the copy of the source table into a new table is held once
  // `moment` bytes of its record are in the ring, and the server is killed
  // there; the server started again commits; then a power cut and a start.
  void Round(int round, uint64_t moment) {
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(moment) + " bytes");
    const std::string copy = "copy" + std::to_string(round);
    ASSERT_EQ(Execute(client_, "CREATE TABLE " + copy + " (id INT PRIMARY KEY, pad VARCHAR(1000))"), 0u);
    fs::remove(hold_folder_ + "/held");
    std::ofstream(hold_folder_ + "/hold") << moment << "\n";
    const pid_t server = StatusOf("TrelunService").process.pid;
    std::thread statement([port = port_, password = password_, copy] {
      MYSQL* own = ConnectTo(port, password, "cut");
      if (own == nullptr) return;
      (void)Execute(own, "INSERT INTO " + copy + " SELECT * FROM source");  // ends with the kill
      mysql_close(own);
    });
    const bool held = WaitUntil([&] { return fs::exists(hold_folder_ + "/held"); }, 600000);
    fs::remove(hold_folder_ + "/hold");
    EXPECT_TRUE(held);
    EXPECT_EQ(RingWritingByte(), static_cast<int>(formats::RedoWriting::kCopying));
    kill(server, SIGKILL);
    statement.join();
    ASSERT_TRUE(WaitForServerRestart(server));
    mysql_close(client_);
    client_ = ConnectWhenTablesAnswer("cut", "SELECT COUNT(*) FROM acked");
    ASSERT_NE(client_, nullptr);

    int acknowledged = 0;
    for (int n = 0; n < kCommitsAfterRestart; ++n) {
      const std::string values = std::to_string(round * 1000 + n) + ", " + std::to_string(round);
      if (Execute(client_, "INSERT INTO acked VALUES (" + values + ")") == 0) ++acknowledged;
    }
    EXPECT_EQ(acknowledged, kCommitsAfterRestart);
    acknowledged_ += acknowledged;

    // A power cut: both services end at once and their shared memory is gone.
    mysql_close(client_);
    client_ = nullptr;
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    std::error_code error;
    fs::remove_all(object_folder_, error);
    ASSERT_NO_FATAL_FAILURE(Start());

    EXPECT_EQ(Count("acked", " WHERE turn = " + std::to_string(round)), acknowledged);
    EXPECT_EQ(Count("acked"), acknowledged_);
    const long long copied = Count(copy);
    EXPECT_TRUE(copied == 0 || copied == kSourceRows) << copied << " rows of the cut statement";
    unsigned check_error = 0;
    const auto checked = RowCells(client_, "CHECK TABLE acked, " + copy, &check_error);
    EXPECT_EQ(check_error, 0u);
    for (const auto& row : checked) EXPECT_EQ(row.back(), "OK") << row[0];
    std::printf("round %d: killed after %llu bytes of the record; %d commits after it, all found; %lld rows copied\n",
                round, static_cast<unsigned long long>(moment), acknowledged, copied);
  }

  std::string hold_folder_;
  MYSQL* client_ = nullptr;
  long long acknowledged_ = 0;
};

TEST_F(RedoRecordCutKill, CommitsAfterAServerKilledInsideARecordLargerThanTheRingSurviveAPowerCut) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const auto run = [this](const std::string& statement) {
    ASSERT_EQ(Execute(client_, statement), 0u) << statement.substr(0, 100) << ": " << mysql_error(client_);
  };
  ASSERT_NO_FATAL_FAILURE(run("ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 128M"));
  ASSERT_NO_FATAL_FAILURE(run("ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"));
  ASSERT_NO_FATAL_FAILURE(run("CREATE DATABASE cut"));
  ASSERT_NO_FATAL_FAILURE(run("USE cut"));
  ASSERT_NO_FATAL_FAILURE(run("CREATE TABLE acked (id INT PRIMARY KEY, turn INT, INDEX by_turn (turn))"));
  ASSERT_NO_FATAL_FAILURE(run("CREATE TABLE source (id INT PRIMARY KEY, pad VARCHAR(1000))"));
  const std::string pad(kPadBytes, 'q');
  for (int first = 0; first < kSourceRows; first += 100) {
    std::string insert = "INSERT INTO source VALUES ";
    for (int id = first; id < first + 100; ++id) {
      insert += (id == first ? "(" : ", (") + std::to_string(id) + ", '" + pad + std::to_string(id) + "')";
    }
    ASSERT_NO_FATAL_FAILURE(run(insert));
  }

  // The statement's record is about 5.5 MB against the ring's 4 MB: killed
  // with its start in the ring only, with the ring full and part of it in
  // the log group, and near its end.
  std::vector<uint64_t> moments = {600 * KiB, 4200 * KiB, 5200 * KiB};
  if (const char* rounds = std::getenv("TRELUN_TEST_REDO_CUT_ROUNDS"); rounds != nullptr && *rounds != '\0') {
    const unsigned seed = KillTestSeed();
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 draw(seed);
    std::uniform_int_distribution<uint64_t> moment(16 * KiB, 5400 * KiB);
    moments.clear();
    for (int n = std::atoi(rounds); n > 0; --n) moments.push_back(moment(draw));
  }
  for (size_t round = 0; round < moments.size() && !HasFatalFailure(); ++round) {
    Round(static_cast<int>(round + 1), moments[round]);
  }
}

}  // namespace
}  // namespace trelun::e2e
