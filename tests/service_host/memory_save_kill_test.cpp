// Memory tables under kill -9 in the middle of a save pass, judged row by
// row against what the server acknowledged. Both real services of a new
// instance and libmariadb clients: each writer owns a memory table (rows
// in the memory data file, a B-tree key in the memory B-tree file, a hash
// key in the memory hash file) and commits random work on it: autocommit
// INSERT, UPDATE and DELETE, a TRUNCATE now and then, transactions of
// several changes, some with a ROLLBACK TO SAVEPOINT, some rolled back
// whole. Each round holds the persistence service's save of one memory
// file after it wrote the file's blocks and before its head and map (the
// service reports the hold; the test never guesses a moment), and then
// kills TrelunStorage, both services, or TrelunService alone (the held
// save then goes on). After the restart each table's rows, read by a full
// scan, through the primary key, the B-tree key and the hash key, are
// exactly its writer's acknowledged state, or the state of its one
// unacknowledged end when that one committed; a generated id is past
// every id there.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "storage_service/memory/save_hold.h"
#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kWriters = 3;
// The start's line for a memory data file whose blocks are not each held
// by one owner.
constexpr const char* kBlocksNotHeldOnceLine = "301000027";
// The hash key's column: v modulo this.
constexpr long long kGroups = 7;

// A row of a memory table: its B-tree key and its text (its hash key
// follows from v).
struct MemoryRow {
  long long v = 0;
  std::string note;
  bool operator==(const MemoryRow&) const = default;
};
using TableRows = std::map<long long, MemoryRow>;  // by id

std::string TableText(const TableRows& rows) {
  std::string text;
  for (const auto& [id, row] : rows) text += " " + std::to_string(id) + ":" + std::to_string(row.v) + ":" + row.note;
  return text.empty() ? " (none)" : text;
}

std::string TableName(int writer) { return "m" + std::to_string(writer + 1); }

// What an unacknowledged end would leave had it committed: the rows, and
// the row of a failed autocommit INSERT, whose id never came back.
struct Unanswered {
  TableRows rows;
  std::optional<MemoryRow> insert_without_id;
};

// One connection changing its own memory table until a statement fails
// (the kill) or it is told to stop between transactions.
class MemoryWriter final : public KillTestClient {
 public:
  MemoryWriter(uint16_t port, std::string password, int writer, TableRows acknowledged, long long serial,
               unsigned seed, const std::atomic<bool>& killed)
      : KillTestClient(killed),
        table_(TableName(writer)),
        acknowledged_(std::move(acknowledged)),
        serial_(serial),
        random_(seed) {
    Start(port, std::move(password), "lab");
  }
  ~MemoryWriter() override { StopAndJoin(); }

  // After Join.
  const TableRows& acknowledged() const { return acknowledged_; }
  const std::optional<Unanswered>& unanswered() const { return unanswered_; }
  long long serial() const { return serial_; }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // A new B-tree key, and a text whose length varies so that rows grow
  // and shrink in their blocks.
  MemoryRow NewRow() {
    ++serial_;
    return {serial_, "n" + std::to_string(serial_) + std::string(Pick(0, 100), static_cast<char>('a' + serial_ % 26))};
  }
  long long AnyId(const TableRows& rows) {
    auto at = rows.begin();
    std::advance(at, Pick(0, static_cast<int>(rows.size()) - 1));
    return at->first;
  }

  // One random change of `work`, which takes it before the statement is
  // sent (had a failed autocommit statement committed, that is what it
  // left); false when it failed.
  bool Change(MYSQL* client, TableRows& work, std::optional<MemoryRow>& without_id) {
    const int pick = Pick(0, 9);
    if (work.empty() || pick < 4) {
      const MemoryRow row = NewRow();
      without_id = row;
      if (!Run(client, "INSERT INTO " + table_ + " (v, g, note) VALUES (" + std::to_string(row.v) + ", " +
                           std::to_string(row.v % kGroups) + ", '" + row.note + "')", 1)) {
        return false;
      }
      without_id.reset();
      const auto id = static_cast<long long>(mysql_insert_id(client));
      if (work.count(id) != 0 && early_failure_.empty()) {
        early_failure_ = "id " + std::to_string(id) + " generated twice";
      }
      work[id] = row;
      return true;
    }
    const long long id = AnyId(work);
    if (pick < 7) {
      const MemoryRow row = NewRow();
      work[id] = row;
      return Run(client, "UPDATE " + table_ + " SET v = " + std::to_string(row.v) + ", g = " +
                             std::to_string(row.v % kGroups) + ", note = '" + row.note + "' WHERE id = " +
                             std::to_string(id), 1);
    }
    if (pick < 8) {  // found through the B-tree key, the text only
      const std::string note = NewRow().note;
      work[id].note = note;
      return Run(client, "UPDATE " + table_ + " SET note = '" + note + "' WHERE v = " + std::to_string(work[id].v), 1);
    }
    if (pick < 9) {
      work.erase(id);
      return Run(client, "DELETE FROM " + table_ + " WHERE id = " + std::to_string(id), 1);
    }
    // Every row of one hash key value.
    const long long group = work[id].v % kGroups;
    const auto gone = std::erase_if(work, [&](const auto& entry) { return entry.second.v % kGroups == group; });
    return Run(client, "DELETE FROM " + table_ + " WHERE g = " + std::to_string(group), static_cast<long long>(gone));
  }

  // One transaction; false when a statement failed, `unanswered_` then
  // saying what an end whose answer never came would leave.
  bool Work(MYSQL* client) override {
    TableRows work = acknowledged_;
    std::optional<MemoryRow> without_id;
    const int shape = Pick(0, 19);
    if (shape < 8) {
      const bool truncate = shape == 0;
      const bool done = truncate ? (work.clear(), Run(client, "TRUNCATE TABLE " + table_))
                                 : Change(client, work, without_id);
      if (!done) {
        unanswered_ = Unanswered{std::move(work), without_id};
        return false;
      }
      acknowledged_ = std::move(work);
      return true;
    }
    // A statement that fails before the COMMIT is sent leaves the
    // acknowledged state.
    const auto changes = [&](int low, int high) {
      for (int n = Pick(low, high); n > 0; --n) {
        if (!Change(client, work, without_id)) return false;
      }
      return true;
    };
    if (!Run(client, "BEGIN") || !changes(1, 4)) return false;
    if (shape < 13) {
      const TableRows at_savepoint = work;
      if (!Run(client, "SAVEPOINT sp") || !changes(1, 4) || !Run(client, "ROLLBACK TO SAVEPOINT sp")) return false;
      work = at_savepoint;
      if (!changes(0, 2)) return false;
    }
    if (shape == 19) return Run(client, "ROLLBACK");
    if (!Run(client, "COMMIT")) {
      unanswered_ = Unanswered{std::move(work), std::nullopt};
      return false;
    }
    acknowledged_ = std::move(work);
    return true;
  }

  const std::string table_;
  TableRows acknowledged_;
  std::optional<Unanswered> unanswered_;
  long long serial_;
  std::mt19937 random_;
};

// The memory file whose save a round holds: any, or one of the three.
constexpr const char* kHeldFiles[] = {"", "rows.dbf", "tree.dbf", "hash.dbf"};

class MemorySaveKills : public KillTestInstance {
 protected:
  void TearDown() override {
    writers_.clear();
    if (check_ != nullptr) mysql_close(check_);
    check_ = nullptr;
    unsetenv(storage_service::kHoldSaveVariable);
    KillTestInstance::TearDown();
  }

  void MakeTables() {
    hold_ = home_ + "hold-save/";
    ASSERT_TRUE(std::filesystem::create_directories(hold_));
    ASSERT_EQ(setenv(storage_service::kHoldSaveVariable, hold_.c_str(), 1), 0);
    const CommandResult started = Config("start");
    ASSERT_EQ(started.exit_code, 0) << started.output;
    ASSERT_TRUE(WaitUntil([&] { return (check_ = ConnectTo(port_, password_, nullptr)) != nullptr; }));
    std::vector<std::string> statements = {
        "ALTER SYSTEM ADD DATAFILE 'rows.dbf' TABLESPACE 'Mem' 32M",
        "ALTER SYSTEM ADD TREEFILE 'tree.dbf' TABLESPACE 'MemTree' 16M",
        "ALTER SYSTEM ADD KVFILE 'hash.dbf' TABLESPACE 'MemHash' 16M",
        "CREATE DATABASE lab",
        "USE lab",
    };
    for (int w = 0; w < kWriters; ++w) {
      statements.push_back("CREATE TABLE " + TableName(w) +
                           " (id BIGINT NOT NULL AUTO_INCREMENT, v BIGINT NOT NULL, g INT NOT NULL, "
                           "note VARCHAR(120) NOT NULL, PRIMARY KEY (id), KEY kv (v), KEY kg USING HASH (g)) "
                           "DATAFILE 'Mem'");
    }
    for (const std::string& statement : statements) {
      ASSERT_EQ(Execute(check_, statement), 0u) << statement << ": " << mysql_error(check_);
    }
    mysql_close(check_);
    check_ = nullptr;
  }

  size_t EndsSoFar() const {
    size_t n = 0;
    for (const auto& writer : writers_) n += writer->AcknowledgedCount();
    return n;
  }

  // Stops every writer after the kill (one that goes on through a server
  // that survived it ends its transaction first) and takes over what each
  // acknowledged and left unanswered.
  void CollectWriters() {
    for (auto& writer : writers_) writer->Stop();
    for (size_t w = 0; w < writers_.size(); ++w) {
      MemoryWriter& writer = *writers_[w];
      writer.Join();
      EXPECT_EQ(writer.early_failure(), "") << "writer " << w + 1 << " failed before the kill";
      acknowledged_[w] = writer.acknowledged();
      unanswered_[w] = writer.unanswered();
      serial_[w] = writer.serial();
    }
    writers_.clear();
  }

  TableRows ReadRows(const std::string& query) {
    unsigned error = 0;
    TableRows rows;
    for (const auto& row : RowCells(check_, query, &error)) {
      if (row.size() != 3) continue;
      const long long id = std::stoll(row[0]);
      EXPECT_EQ(rows.count(id), 0u) << "row " << id << " twice in: " << query;
      rows[id] = MemoryRow{std::stoll(row[1]), row[2]};
    }
    EXPECT_EQ(error, 0u) << query << ": " << mysql_error(check_);
    return rows;
  }

  // Table w holds its acknowledged state or, when its unanswered end
  // committed, that one; whichever it is becomes the acknowledged state.
  void CheckTable(int w) {
    const std::string table = TableName(w);
    const std::string columns = "SELECT id, v, note FROM " + table;
    const TableRows scanned = ReadRows(columns + " IGNORE INDEX (PRIMARY, kv, kg)");
    TableRows decided = acknowledged_[w];
    if (scanned != decided && unanswered_[w].has_value()) {
      decided = unanswered_[w]->rows;
      if (const auto& row = unanswered_[w]->insert_without_id; row.has_value()) {
        // Its id is the one the scan has beyond the unanswered state.
        for (const auto& [id, found] : scanned) {
          if (decided.count(id) == 0 && found == *row) {
            decided[id] = found;
            break;
          }
        }
      }
    }
    ASSERT_EQ(scanned, decided) << table << " by scan:" << TableText(scanned) << "\nacknowledged:"
                                << TableText(acknowledged_[w])
                                << (unanswered_[w] ? "\nunanswered:" + TableText(unanswered_[w]->rows) : "")
                                << FilesText(LogFolder(), "");
    acknowledged_[w] = decided;
    unanswered_[w].reset();
    EXPECT_EQ(ReadRows(columns + " FORCE INDEX (kv) WHERE v > 0"), decided) << table << " through kv";
    for (long long group = 0; group < kGroups; ++group) {
      TableRows of_group;
      for (const auto& [id, row] : decided) {
        if (row.v % kGroups == group) of_group[id] = row;
      }
      EXPECT_EQ(ReadRows(columns + " FORCE INDEX (kg) WHERE g = " + std::to_string(group)), of_group)
          << table << " through kg = " << group;
    }
    for (const auto& [id, row] : decided) {
      EXPECT_EQ(ReadRows(columns + " WHERE id = " + std::to_string(id)), (TableRows{{id, row}}))
          << table << " row " << id << " through its primary key";
    }
    // The counter is past every id the table holds.
    unsigned error = 0;
    const auto top = RowCells(check_, "SELECT COALESCE(MAX(id), 0) FROM " + table, &error);
    ASSERT_EQ(error, 0u);
    ASSERT_EQ(Execute(check_, "INSERT INTO " + table + " (v, g, note) VALUES (0, 0, 'probe')"), 0u)
        << mysql_error(check_);
    const auto probe = static_cast<long long>(mysql_insert_id(check_));
    EXPECT_GT(probe, std::stoll(top[0][0])) << table;
    ASSERT_EQ(Execute(check_, "DELETE FROM " + table + " WHERE id = " + std::to_string(probe)), 0u)
        << mysql_error(check_);
  }

  // Rows v = first..last with notes of `width` letters, g = v % groups,
  // through check_, in INSERTs of 50 rows.
  void InsertRows(const std::string& table, int first, int last, size_t width, long long groups) {
    for (int id = first; id <= last; id += 50) {
      std::string values;
      for (int i = id; i < id + 50 && i <= last; ++i) {
        values += std::string(values.empty() ? "" : ",") + "(" + std::to_string(i) + ", " +
                  std::to_string(i % groups) + ", '" + std::string(width, static_cast<char>('a' + i % 26)) + "')";
      }
      ASSERT_EQ(Execute(check_, "INSERT INTO " + table + " (v, g, note) VALUES " + values), 0u) << mysql_error(check_);
    }
  }

  // Rounds of work, each ended by a kill in the middle of a save of a
  // memory file after up to `most_ends` transactions: of TrelunStorage,
  // of both services and, with `server_alone`, of TrelunService alone,
  // each as often as the others.
  void KillRounds(int rounds, size_t most_ends, bool server_alone);

  std::atomic<bool> killed_{false};
  std::vector<std::unique_ptr<MemoryWriter>> writers_;
  TableRows acknowledged_[kWriters];
  std::optional<Unanswered> unanswered_[kWriters];
  long long serial_[kWriters] = {0, 0, 0};
  std::string hold_;
  MYSQL* check_ = nullptr;
};

// Kills of TrelunStorage and of both services. Once in about 50 runs a
// start after a kill of both services found the data level with the log
// while the memory files lacked every change after one save pass. The
// pass that was killed had written the system file, and with it the
// memory stamp, but not the memory files; the persistence service started
// again then saved the files it had just read from the disk as of that
// stamp, so the server's start found nothing to apply again (a pass now
// saves such files as of the stamp of the last whole pass, see
// AMemoryStampAPassCutShortLeftIsNotSavedByTheNextStart). About 30 s
// under the sanitizers.
TEST_F(MemorySaveKills, EachRowIsAsItsLastAcknowledgedChangeLeftIt) { KillRounds(6, 150, false); }

// With kills of TrelunService alone too. Its kills of both services are
// those of the form above; it met no fault in the runs since the copies
// of changing blocks were taken again (torn rows) and since an UPDATE
// alone marks its table. About 30 s under the sanitizers.
TEST_F(MemorySaveKills, WithKillsOfTheServerAlone) { KillRounds(6, 150, true); }

// More work between the kills. It used to end in INSERTs answering 1000
// once the 32 MB data file had handed out all its blocks: TRUNCATE put the
// blocks it gave up in front of the recycle chain, where they stopped every
// scan for a reusable block, so none was ever reused. The CI form's 8
// rounds of up to 1000 changes hand out the data file's blocks more than
// once, which is what that fault needed; the long form (TRELUN_TEST_LONG=1,
// by hand) makes 45 kills.
TEST_F(MemorySaveKills, ManyKillsAfterLongerRuns) { KillRounds(KillTestRounds(8, 45), 1000, true); }

void MemorySaveKills::KillRounds(int rounds, size_t most_ends, bool server_alone) {
  const unsigned seed = KillTestSeed();
  std::printf("seed %u (TRELUN_TEST_SEED runs these kills again)\n", seed);
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  ASSERT_NO_FATAL_FAILURE(MakeTables());

  enum Victim { kStorage, kBoth, kServer };
  std::vector<Victim> victims;
  for (int round = 0; round < rounds; ++round) victims.push_back(static_cast<Victim>(round % (server_alone ? 3 : 2)));
  std::shuffle(victims.begin(), victims.end(), random);
  const char* const names[] = {"TrelunStorage", "both services", "TrelunService"};
  const std::string trigger = hold_ + storage_service::kHoldMemorySave;
  const std::string held = hold_ + "held";
  for (int round = 0; round < rounds; ++round) {
    const Victim victim = victims[round];
    const size_t hold_after = std::uniform_int_distribution<size_t>(5, most_ends)(random);
    const char* file = kHeldFiles[std::uniform_int_distribution<size_t>(0, std::size(kHeldFiles) - 1)(random)];
    SCOPED_TRACE("round " + std::to_string(round + 1) + ": kill of " + names[victim] + " in a save of " +
                 (*file != '\0' ? file : "a memory file") + " after " + std::to_string(hold_after) + " transactions");
    killed_ = false;
    for (int w = 0; w < kWriters; ++w) {
      writers_.push_back(
          std::make_unique<MemoryWriter>(port_, password_, w, acknowledged_[w], serial_[w], random(), killed_));
    }
    ASSERT_TRUE(WaitUntil([&] { return EndsSoFar() >= hold_after; }));
    // The next save of the file that writes blocks stops before its head
    // and map; the writers go on meanwhile.
    std::ofstream(trigger) << file;
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(held); }))
        << "no save held" << FilesText(LogFolder(), "");
    const pid_t server_before = StatusOf("TrelunService").process.pid;
    killed_ = true;
    if (victim == kBoth) {
      platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    } else {
      platform::testing::KillServiceProcesses({victim == kServer ? "TrelunService" : "TrelunStorage"});
    }
    // A persistence service that lives on finishes the held save.
    std::filesystem::remove(trigger);
    std::filesystem::remove(held);
    CollectWriters();
    if (HasFailure()) return;
    if (victim == kServer) {
      ASSERT_TRUE(WaitForServerRestart(server_before)) << FilesText(LogFolder(), "");
    } else {
      const CommandResult start = Config("start");
      ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
    }
    check_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM " + TableName(kWriters - 1));
    ASSERT_NE(check_, nullptr) << FilesText(LogFolder(), "");
    // Every block of the memory data file is still held by one owner: a
    // block a recovery lost is room no later insert can have.
    const std::string log = FilesText(LogFolder(), "");
    const size_t lost = log.find(kBlocksNotHeldOnceLine);
    ASSERT_EQ(lost, std::string::npos) << log.substr(lost == std::string::npos ? 0 : lost, 600);
    for (int w = 0; w < kWriters; ++w) ASSERT_NO_FATAL_FAILURE(CheckTable(w));
    mysql_close(check_);
    check_ = nullptr;
  }
}

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// A TRUNCATE gives its table's blocks back and other tables take them;
// TrelunService alone is killed in the middle of the save that follows
// (its persistence service keeps the live files). The start takes the
// logged work back and applies it again: the emptied table's first rows
// go into a block another table holds at the kill, before the TRUNCATE
// mark empties the table again; that table's INSERT then takes the block
// back. In about one run of four it once found the block still listed as
// its own (taken from its chain, not from its list), kept the emptied
// table's rows in it, and showed them as its own.
TEST_F(MemorySaveKills, ABlockATruncateGaveBackHoldsOnlyItsNewTablesRowsAfterAKillOfTheServer) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  check_ = ConnectTo(port_, password_, "lab");
  ASSERT_NE(check_, nullptr);
  const auto fill = [&](const std::string& table, int first, int last, size_t width) {
    InsertRows(table, first, last, width, kGroups);
  };
  ASSERT_NO_FATAL_FAILURE(fill("m1", 1, 600, 50));
  // Grown rows move to blocks of their own.
  ASSERT_EQ(Execute(check_, "UPDATE m1 SET note = CONCAT(note, note) WHERE v % 3 = 0"), 0u) << mysql_error(check_);
  ASSERT_EQ(Execute(check_, "TRUNCATE TABLE m1"), 0u) << mysql_error(check_);
  // Rows after the TRUNCATE, some in blocks it gave back.
  ASSERT_NO_FATAL_FAILURE(fill("m2", 1, 900, 100));
  ASSERT_NO_FATAL_FAILURE(fill("m1", 1, 20, 10));
  const std::string trigger = hold_ + storage_service::kHoldMemorySave;
  std::ofstream(trigger) << "rows.dbf";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(hold_ + "held"); }));
  // Work the held save's stamp does not cover.
  ASSERT_NO_FATAL_FAILURE(fill("m3", 1, 10, 10));
  const pid_t server_before = StatusOf("TrelunService").process.pid;
  mysql_close(check_);
  check_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService"});
  std::filesystem::remove(trigger);
  ASSERT_TRUE(WaitForServerRestart(server_before)) << FilesText(LogFolder(), "");
  check_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM m3");
  ASSERT_NE(check_, nullptr) << FilesText(LogFolder(), "");
  for (const auto& [table, rows] : {std::pair<std::string, long long>{"m1", 20}, {"m2", 900}, {"m3", 10}}) {
    unsigned error = 0;
    const auto counted =
        RowCells(check_, "SELECT COUNT(*), COUNT(DISTINCT v) FROM " + table + " IGNORE INDEX (PRIMARY, kv, kg)", &error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(counted[0][0], std::to_string(rows)) << table;
    EXPECT_EQ(counted[0][1], std::to_string(rows)) << table;
    const auto keyed = RowCells(check_, "SELECT COUNT(*) FROM " + table + " FORCE INDEX (kv) WHERE v > 0", &error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(keyed[0][0], std::to_string(rows)) << table << " through kv";
  }
}

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// A hash key takes a node block while a save of the hash file is held
// (after its blocks, before its head and map); that save ends, so its map
// does not have the block. The next save writes the block and the table
// naming it, and both services are killed before its head and map. On
// disk the key's table then names a block the saved map holds free at the
// allocation mark: the first block another hash key takes after the start
// was that one, and its zeroes wiped the first key's newest nodes (1103
// "Index offset is invalid", rows no longer found through it).
TEST_F(MemorySaveKills, AHashKeyBlockTheSavedMapHoldsFreeIsRebuiltAfterAKillOfBothServices) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  check_ = ConnectTo(port_, password_, "lab");
  ASSERT_NE(check_, nullptr);
  // Distinct hash keys (no growth of the bucket table): more than the
  // 10,919 of one node block.
  constexpr int kRows = 11200;
  constexpr long long kDistinct = 1 << 30;
  ASSERT_NO_FATAL_FAILURE(InsertRows("m1", 1, 10, 1, kDistinct));
  const std::string trigger = hold_ + storage_service::kHoldMemorySave;
  const std::string held = hold_ + "held";
  std::ofstream(trigger) << "hash.dbf";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(held); })) << FilesText(LogFolder(), "");
  ASSERT_NO_FATAL_FAILURE(InsertRows("m1", 11, kRows, 1, kDistinct));
  // The held save ends; the next one of the file holds.
  std::filesystem::remove(trigger);
  ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists(held); }));
  std::ofstream(trigger) << "hash.dbf";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(held); })) << FilesText(LogFolder(), "");
  mysql_close(check_);
  check_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  std::filesystem::remove(trigger);
  std::filesystem::remove(held);
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
  check_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM m1");
  ASSERT_NE(check_, nullptr) << FilesText(LogFolder(), "");
  // Another hash key's first blocks.
  ASSERT_NO_FATAL_FAILURE(InsertRows("m2", 1, 3, 1, kDistinct));
  ASSERT_NO_FATAL_FAILURE(InsertRows("m3", 1, 3, 1, kDistinct));
  std::string every_key;
  for (int v = 1; v <= kRows; ++v) every_key += (v == 1 ? "" : ",") + std::to_string(v);
  unsigned error = 0;
  const auto found =
      RowCells(check_, "SELECT COUNT(*), COUNT(DISTINCT v) FROM m1 FORCE INDEX (kg) WHERE g IN (" + every_key + ")",
               &error);
  ASSERT_EQ(error, 0u) << mysql_error(check_) << FilesText(LogFolder(), "");
  EXPECT_EQ(found[0][0], std::to_string(kRows));
  EXPECT_EQ(found[0][1], std::to_string(kRows));
  for (const int v : {1, kRows / 2, kRows - 1, kRows}) {
    const auto one = RowCells(check_, "SELECT v FROM m1 FORCE INDEX (kg) WHERE g = " + std::to_string(v), &error);
    ASSERT_EQ(error, 0u) << mysql_error(check_);
    ASSERT_EQ(one.size(), 1u) << v;
    EXPECT_EQ(one[0][0], std::to_string(v));
  }
}

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// After a TRUNCATE the emptied table's next block is taken by a
// transaction that is rolled back; the block stays the table's, and the
// committed work after it writes its rows there and changes them. A
// kill in the middle of a save makes the start take the log back and
// apply it again: the TRUNCATE empties the table again and the rolled
// back work is not applied, so the committed work meets a block its table
// no longer holds. The start stopped there (301000020, 1002); it must
// take the free block for the table and bring back every committed row.
// The parameter: the kill ends both services (true) or TrelunService
// alone.
class KillsAfterARolledBackBlock : public MemorySaveKills, public ::testing::WithParamInterface<bool> {};

TEST_P(KillsAfterARolledBackBlock, RowsCommittedIntoABlockARolledBackTransactionTookAfterATruncateComeBack) {
  const bool both = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  check_ = ConnectTo(port_, password_, "lab");
  ASSERT_NE(check_, nullptr);
  ASSERT_NO_FATAL_FAILURE(InsertRows("m1", 1, 300, 50, kGroups));
  ASSERT_EQ(Execute(check_, "TRUNCATE TABLE m1"), 0u) << mysql_error(check_);
  // The emptied table's first block, taken by work that never commits.
  ASSERT_EQ(Execute(check_, "BEGIN"), 0u) << mysql_error(check_);
  ASSERT_NO_FATAL_FAILURE(InsertRows("m1", 1001, 1010, 20, kGroups));
  ASSERT_EQ(Execute(check_, "ROLLBACK"), 0u) << mysql_error(check_);
  // Committed rows in that block, one of them changed and one deleted.
  ASSERT_NO_FATAL_FAILURE(InsertRows("m1", 1, 20, 10, kGroups));
  ASSERT_EQ(Execute(check_, "UPDATE m1 SET note = 'changed' WHERE v = 5"), 0u) << mysql_error(check_);
  ASSERT_EQ(Execute(check_, "DELETE FROM m1 WHERE v = 6"), 0u) << mysql_error(check_);
  const std::string trigger = hold_ + storage_service::kHoldMemorySave;
  std::ofstream(trigger) << "rows.dbf";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(hold_ + "held"); })) << FilesText(LogFolder(), "");
  // Work the held save's stamp does not cover.
  ASSERT_NO_FATAL_FAILURE(InsertRows("m3", 1, 10, 10, kGroups));
  const pid_t server_before = StatusOf("TrelunService").process.pid;
  mysql_close(check_);
  check_ = nullptr;
  if (both) {
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  } else {
    platform::testing::KillServiceProcesses({"TrelunService"});
  }
  std::filesystem::remove(trigger);
  std::filesystem::remove(hold_ + "held");
  if (!both) {
    ASSERT_TRUE(WaitForServerRestart(server_before)) << FilesText(LogFolder(), "");
  } else {
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
  }
  check_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM m3");
  ASSERT_NE(check_, nullptr) << FilesText(LogFolder(), "");
  unsigned error = 0;
  for (const char* hint : {" IGNORE INDEX (PRIMARY, kv, kg)", " FORCE INDEX (kv) WHERE v > 0"}) {
    const auto rows = RowCells(check_, std::string("SELECT v, note FROM m1") + hint, &error);
    ASSERT_EQ(error, 0u) << mysql_error(check_);
    std::map<long long, std::string> found;
    for (const auto& row : rows) found[std::stoll(row[0])] = row[1];
    std::map<long long, std::string> expected;
    for (long long v = 1; v <= 20; ++v) {
      if (v != 6) expected[v] = v == 5 ? "changed" : std::string(10, static_cast<char>('a' + v % 26));
    }
    EXPECT_EQ(found, expected) << hint;
  }
  const auto m3 = RowCells(check_, "SELECT COUNT(*) FROM m3 IGNORE INDEX (PRIMARY, kv, kg)", &error);
  ASSERT_EQ(error, 0u);
  EXPECT_EQ(m3[0][0], "10");
  mysql_close(check_);
  check_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Victims, KillsAfterARolledBackBlock, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BothServices" : "ServerAlone"; });

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// A save pass writes the system file, with the memory stamp, first and
// then the memory files. One INSERT and nothing after it: the pass that
// follows is held in the middle of one memory file (its blocks written,
// its head and map still the last pass's) and both services are killed.
// The memory stamp on disk may then equal the log's newest stamp although
// that file lacks the INSERT; once the cached files' stamps had caught up
// too, the start took the data for whole, did not read the log, and
// served a table whose rows or keys were lost (1016 through the keys,
// rows missing through the hash key). Here the cached files' stamps may
// still lag, which makes the start read the log anyway; the randomized
// forms above met the case. The parameter names the held file.
class KillsInTheMiddleOfAPass : public MemorySaveKills, public ::testing::WithParamInterface<const char*> {};

TEST_P(KillsInTheMiddleOfAPass, AnInsertTheHeldFileLacksComesBackFromTheLog) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  check_ = ConnectTo(port_, password_, "lab");
  ASSERT_NE(check_, nullptr);
  ASSERT_NO_FATAL_FAILURE(InsertRows("m2", 1, 50, 10, kGroups));
  const std::string trigger = hold_ + storage_service::kHoldMemorySave;
  std::ofstream(trigger) << GetParam();
  // New blocks, keys and nodes for the next pass to write.
  constexpr int kRows = 300;
  ASSERT_NO_FATAL_FAILURE(InsertRows("m1", 1, kRows, 60, kGroups));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(hold_ + "held"); })) << FilesText(LogFolder(), "");
  mysql_close(check_);
  check_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  std::filesystem::remove(trigger);
  std::filesystem::remove(hold_ + "held");
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
  check_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM m1");
  ASSERT_NE(check_, nullptr) << FilesText(LogFolder(), "");
  std::string groups;
  for (long long g = 0; g < kGroups; ++g) groups += (g == 0 ? "" : ",") + std::to_string(g);
  for (const std::string& hint : {std::string(" IGNORE INDEX (PRIMARY, kv, kg)"), std::string(" FORCE INDEX (kv) WHERE v > 0"),
                                  " FORCE INDEX (kg) WHERE g IN (" + groups + ")"}) {
    unsigned error = 0;
    const auto counted = RowCells(check_, "SELECT COUNT(*), COUNT(DISTINCT v) FROM m1" + hint, &error);
    ASSERT_EQ(error, 0u) << hint << ": " << mysql_error(check_) << FilesText(LogFolder(), "");
    EXPECT_EQ(counted[0][0], std::to_string(kRows)) << hint;
    EXPECT_EQ(counted[0][1], std::to_string(kRows)) << hint;
  }
}

INSTANTIATE_TEST_SUITE_P(HeldFiles, KillsInTheMiddleOfAPass, ::testing::Values("rows.dbf", "tree.dbf", "hash.dbf"),
                         [](const auto& info) { return std::string(info.param).substr(0, 4); });

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// A save pass writes the blocks of the tables it finds changed. An UPDATE
// changes no row count; it must still mark its table, or its rows never
// reach the disk while the passes' stamps move past it (a start after a
// kill of both services then found the data level with the log and lost
// the UPDATE). The pass after it holds only once it wrote a block of the
// data file, and nothing but the UPDATE changed that file.
TEST_F(MemorySaveKills, AnUpdateAloneIsSavedByTheNextPass) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  check_ = ConnectTo(port_, password_, "lab");
  ASSERT_NE(check_, nullptr);
  const std::string trigger = hold_ + storage_service::kHoldMemorySave;
  const std::string held = hold_ + "held";
  // The next pass that writes blocks of the data file holds: true once it
  // did and was let go.
  const auto next_pass_writes_rows = [&] {
    std::ofstream(trigger) << "rows.dbf";
    const bool holds = WaitUntil([&] { return std::filesystem::exists(held); });
    std::filesystem::remove(trigger);
    return holds && WaitUntil([&] { return !std::filesystem::exists(held); });
  };
  ASSERT_NO_FATAL_FAILURE(InsertRows("m1", 1, 20, 10, kGroups));
  ASSERT_TRUE(next_pass_writes_rows()) << FilesText(LogFolder(), "");
  // Another table's new row: one more pass, which finds m1 saved.
  ASSERT_EQ(Execute(check_, "INSERT INTO m2 (v, g, note) VALUES (1, 1, 'x')"), 0u) << mysql_error(check_);
  ASSERT_TRUE(next_pass_writes_rows()) << FilesText(LogFolder(), "");
  ASSERT_EQ(Execute(check_, "UPDATE m1 SET note = 'changed' WHERE v = 5"), 0u) << mysql_error(check_);
  EXPECT_TRUE(next_pass_writes_rows()) << "the UPDATE's block is not saved" << FilesText(LogFolder(), "");
}

}  // namespace
}  // namespace trelun::e2e
