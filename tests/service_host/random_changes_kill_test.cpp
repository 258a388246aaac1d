// Random changes under kill -9, judged row by row against what the server
// acknowledged. Both real services of a new instance and libmariadb
// clients: several writers, each owning its own rows of one cached table
// with a generated primary key and two secondary keys, commit random work
// (autocommit INSERT, UPDATE and DELETE; transactions of several of them,
// some with a ROLLBACK TO SAVEPOINT, some rolled back whole); in some
// forms one more client changes the schema meanwhile (CREATE TABLE,
// INSERT, CREATE INDEX, ALTER TABLE ADD COLUMN, UPDATE, DROP TABLE). Each
// keeps the state its acknowledged work left, and the state its one
// unacknowledged COMMIT (or autocommit statement) would leave. TrelunService, TrelunStorage or both
// are killed after a random number of acknowledgements; after the restart
// each writer's rows, read by a full scan and through each key, are
// exactly the acknowledged state, or the in-flight one when that one
// committed (and in the forms run by hand COUNT(*) through each key
// counts just those rows); each schema table is at its acknowledged step or the one in
// flight; a generated id after the restart is past every id there.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kWriters = 3;
constexpr int kRounds = 6;  // of the form CI runs
// A writer's secondary-key values lie in their own range.
constexpr long long kKeysPerWriter = 10000000;

// One row of a writer: its secondary key and its text.
struct RowState {
  long long v = 0;
  std::string note;
  bool operator==(const RowState&) const = default;
};
// A writer's rows by id.
using OwnRows = std::map<long long, RowState>;

// What a writer's unacknowledged end would leave, had it committed: the
// rows, and a row its failed autocommit INSERT would have added under an
// id it never learned.
struct InFlight {
  OwnRows rows;
  std::optional<RowState> unnamed_insert;
};

std::string RowsText(const OwnRows& rows) {
  std::string text;
  for (const auto& [id, row] : rows) text += " " + std::to_string(id) + ":" + std::to_string(row.v) + ":" + row.note;
  return text.empty() ? " (none)" : text;
}

// One connection committing random work on its own rows until a statement
// fails (a kill) or it is told to stop between transactions.
class RandomWriter {
 public:
  RandomWriter(uint16_t port, std::string password, int owner, OwnRows committed, long long serial, unsigned seed,
               const std::atomic<bool>& killed)
      : owner_(owner),
        committed_(std::move(committed)),
        serial_(serial),
        random_(seed),
        killed_(killed),
        thread_([this, port, password = std::move(password)] { Loop(port, password); }) {}
  ~RandomWriter() {
    stop_ = true;
    Join();
  }
  RandomWriter(const RandomWriter&) = delete;
  RandomWriter& operator=(const RandomWriter&) = delete;

  void Stop() { stop_ = true; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  size_t AcknowledgedCount() const { return acknowledged_.load(); }
  // After Join.
  const OwnRows& committed() const { return committed_; }
  const std::optional<InFlight>& in_flight() const { return in_flight_; }
  long long serial() const { return serial_; }
  const std::string& early_failure() const { return early_failure_; }

 private:
  // A new value of the secondary key, and a text whose length varies so
  // that updated rows grow and shrink.
  RowState NextState() {
    ++serial_;
    const int length = std::uniform_int_distribution<int>(0, 90)(random_);
    return {owner_ * kKeysPerWriter + serial_,
            "s" + std::to_string(serial_) + "-" + std::string(length, static_cast<char>('a' + serial_ % 26))};
  }
  long long AnyRow(const OwnRows& rows) {
    auto at = rows.begin();
    std::advance(at, std::uniform_int_distribution<size_t>(0, rows.size() - 1)(random_));
    return at->first;
  }

  // One random change of `work` through the server; false when it failed.
  // A failed INSERT leaves its row in `unnamed` (its id never came back).
  bool Change(MYSQL* client, OwnRows& work, std::optional<RowState>& unnamed) {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random_);
    if (work.empty() || pick < 4) {
      const RowState row = NextState();
      unnamed = row;
      if (!Run(client, "INSERT INTO r (owner, v, note) VALUES (" + std::to_string(owner_) + ", " +
                           std::to_string(row.v) + ", '" + row.note + "')", 1)) {
        return false;
      }
      unnamed.reset();
      const long long id = static_cast<long long>(mysql_insert_id(client));
      if (work.count(id) != 0) early_failure_ = "generated id " + std::to_string(id) + " twice";
      work[id] = row;
      return true;
    }
    // `work` takes the change before it is sent: had a failed autocommit
    // statement committed, this is what it left.
    const long long id = AnyRow(work);
    if (pick < 7) {
      const RowState row = NextState();
      work[id] = row;
      return Run(client, "UPDATE r SET v = " + std::to_string(row.v) + ", note = '" + row.note +
                             "' WHERE id = " + std::to_string(id), 1);
    }
    if (pick < 8) {
      // Through the secondary key, the text only.
      const std::string note = NextState().note;
      work[id].note = note;
      return Run(client, "UPDATE r SET note = '" + note + "' WHERE v = " + std::to_string(work[id].v), 1);
    }
    work.erase(id);
    return Run(client, "DELETE FROM r WHERE id = " + std::to_string(id), 1);
  }

  // Runs a statement; a change must touch `rows` rows (-1: any number).
  bool Run(MYSQL* client, const std::string& statement, long long rows = -1) {
    if (mysql_query(client, statement.c_str()) != 0) {
      if (!killed_.load()) {
        early_failure_ = statement + ": " + std::to_string(mysql_errno(client)) + " " + mysql_error(client);
      }
      return false;
    }
    if (MYSQL_RES* result = mysql_store_result(client); result != nullptr) mysql_free_result(result);
    const auto touched = static_cast<long long>(mysql_affected_rows(client));
    if (rows >= 0 && touched != rows && early_failure_.empty()) {
      early_failure_ = statement + ": " + std::to_string(touched) + " rows";
    }
    return true;
  }

  // One transaction; false when a statement failed, `in_flight_` then
  // saying what an unacknowledged end would leave.
  bool Transaction(MYSQL* client) {
    OwnRows work = committed_;
    std::optional<RowState> unnamed;
    const int shape = std::uniform_int_distribution<int>(0, 9)(random_);
    if (shape < 4) {  // autocommit: sent, so it may have committed
      if (Change(client, work, unnamed)) {
        committed_ = std::move(work);
        return true;
      }
      in_flight_ = InFlight{std::move(work), unnamed};
      return false;
    }
    // Statements of a transaction that fail before its COMMIT is sent
    // leave the acknowledged state.
    if (!Run(client, "BEGIN")) return false;
    const auto changes = [&](int low, int high) {
      for (int n = std::uniform_int_distribution<int>(low, high)(random_); n > 0; --n) {
        if (!Change(client, work, unnamed)) return false;
      }
      return true;
    };
    if (!changes(1, 4)) return false;
    if (shape < 7) {
      const OwnRows at_savepoint = work;
      if (!Run(client, "SAVEPOINT sp") || !changes(1, 4) || !Run(client, "ROLLBACK TO SAVEPOINT sp")) return false;
      work = at_savepoint;
      if (!changes(0, 2)) return false;
    }
    if (shape == 9) return Run(client, "ROLLBACK");
    if (!Run(client, "COMMIT")) {
      in_flight_ = InFlight{std::move(work), std::nullopt};
      return false;
    }
    committed_ = std::move(work);
    return true;
  }

  void Loop(uint16_t port, const std::string& password) {
    MYSQL* client = ConnectTo(port, password, "lab");
    if (client == nullptr) {
      if (!killed_.load()) early_failure_ = "no connection";
      return;
    }
    while (!stop_ && Transaction(client)) ++acknowledged_;
    mysql_close(client);
  }

  const int owner_;
  OwnRows committed_;
  std::optional<InFlight> in_flight_;
  long long serial_;
  std::mt19937 random_;
  const std::atomic<bool>& killed_;
  std::atomic<size_t> acknowledged_{0};
  std::atomic<bool> stop_{false};
  std::string early_failure_;
  std::thread thread_;
};

// The schema work: table dN goes through its steps one acknowledged
// statement after the other (a TRUNCATE among them, its table filled
// again); even-numbered tables are dropped at the end.
constexpr int kCreated = 1, kFilled = 2, kIndexed = 3, kWidened = 4, kUpdated = 5, kEmptied = 6, kRefilled = 7,
              kDropped = 8;

std::string StepStatement(int table, int step) {
  const std::string name = "d" + std::to_string(table);
  switch (step) {
    case kCreated: return "CREATE TABLE " + name + " (id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id))";
    case kFilled: return "INSERT INTO " + name + " VALUES (1, 10), (2, 20), (3, 30)";
    case kIndexed: return "CREATE INDEX ka ON " + name + " (a)";
    case kWidened: return "ALTER TABLE " + name + " ADD COLUMN b INT NOT NULL DEFAULT 7";
    case kUpdated: return "UPDATE " + name + " SET b = id, a = a + 1";
    case kEmptied: return "TRUNCATE TABLE " + name;
    case kRefilled: return "INSERT INTO " + name + " VALUES (4, 21, 5)";
    default: return "DROP TABLE " + name;
  }
}
int LastStep(int table) { return table % 2 == 0 ? kDropped : kRefilled; }

// What a table shows at a step: present, its rows' count and sums of a
// and b (-1 without the column), a row found through key ka (-1 without
// the key).
struct TableFacts {
  bool present = false;
  long long rows = 0, sum_a = 0, sum_b = -1, by_key = -1;
  bool operator==(const TableFacts&) const = default;
};
TableFacts FactsAtStep(int step) {
  TableFacts facts;
  if (step == 0 || step == kDropped) return facts;
  facts.present = true;
  if (step >= kFilled) facts.rows = 3, facts.sum_a = 60;
  if (step >= kIndexed) facts.by_key = 2;
  if (step >= kWidened) facts.sum_b = 21;
  if (step >= kUpdated) facts.sum_a = 63, facts.sum_b = 6;
  if (step >= kEmptied) facts.rows = 0, facts.sum_a = 0, facts.sum_b = 0, facts.by_key = 0;
  if (step >= kRefilled) facts.rows = 1, facts.sum_a = 21, facts.sum_b = 5, facts.by_key = 4;
  return facts;
}
std::string FactsText(const TableFacts& f) {
  return f.present ? "rows " + std::to_string(f.rows) + ", sum a " + std::to_string(f.sum_a) + ", sum b " +
                         std::to_string(f.sum_b) + ", by key " + std::to_string(f.by_key)
                   : "absent";
}

// Reads what table dN shows; a failed read other than the ones a missing
// table, column or key give is returned in `error`.
TableFacts ReadFacts(MYSQL* client, int table, std::string* error) {
  const std::string name = "d" + std::to_string(table);
  TableFacts facts;
  unsigned code = 0;
  const auto sums = RowCells(client, "SELECT COUNT(*), COALESCE(SUM(a), 0) FROM " + name + " IGNORE INDEX (PRIMARY)", &code);
  if (code == 1146) return facts;
  if (code != 0 || sums.size() != 1) {
    *error = name + ": " + std::to_string(code) + " " + mysql_error(client);
    return facts;
  }
  facts.present = true;
  facts.rows = std::stoll(sums[0][0]);
  facts.sum_a = std::stoll(sums[0][1]);
  const auto b = RowCells(client, "SELECT COALESCE(SUM(b), 0) FROM " + name, &code);
  if (code == 0 && b.size() == 1) facts.sum_b = std::stoll(b[0][0]);
  const auto keys = RowCells(client, "SHOW INDEX FROM " + name, &code);
  const bool has_key = std::any_of(keys.begin(), keys.end(), [](const auto& row) { return row.size() > 2 && row[2] == "ka"; });
  if (has_key) {
    const auto found = RowCells(client, "SELECT id FROM " + name + " FORCE INDEX (ka) WHERE a IN (20, 21)", &code);
    facts.by_key = code == 0 && found.size() == 1 ? std::stoll(found[0][0]) : (code == 0 ? 0 : -2);
  }
  return facts;
}

// One connection taking the schema tables through their steps.
class SchemaWriter {
 public:
  SchemaWriter(uint16_t port, std::string password, int table, int step, const std::atomic<bool>& killed)
      : table_(table), step_(step), killed_(killed), thread_([this, port, password = std::move(password)] {
          Loop(port, password);
        }) {}
  ~SchemaWriter() {
    stop_ = true;
    Join();
  }
  SchemaWriter(const SchemaWriter&) = delete;
  SchemaWriter& operator=(const SchemaWriter&) = delete;

  void Stop() { stop_ = true; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  size_t AcknowledgedCount() const { return acknowledged_.load(); }
  // After Join: the table being worked on and its acknowledged step; the
  // step in flight (0 when none).
  int table() const { return table_; }
  int step() const { return step_; }
  int step_in_flight() const { return in_flight_; }
  const std::string& early_failure() const { return early_failure_; }

 private:
  void Loop(uint16_t port, const std::string& password) {
    MYSQL* client = ConnectTo(port, password, "lab");
    if (client == nullptr) {
      if (!killed_.load()) early_failure_ = "no connection";
      return;
    }
    while (!stop_) {
      if (step_ == LastStep(table_)) ++table_, step_ = 0;
      const std::string statement = StepStatement(table_, step_ + 1);
      in_flight_ = step_ + 1;
      if (Execute(client, statement) != 0) {
        if (!killed_.load()) early_failure_ = statement + ": " + mysql_error(client);
        break;
      }
      step_ = in_flight_;
      in_flight_ = 0;
      ++acknowledged_;
    }
    mysql_close(client);
  }

  int table_;
  int step_;
  int in_flight_ = 0;
  const std::atomic<bool>& killed_;
  std::atomic<size_t> acknowledged_{0};
  std::atomic<bool> stop_{false};
  std::string early_failure_;
  std::thread thread_;
};

class RandomChangesUnderKills : public KillTestInstance {
 protected:
  void TearDown() override {
    writers_.clear();
    schema_.reset();
    if (check_ != nullptr) mysql_close(check_);
    check_ = nullptr;
    KillTestInstance::TearDown();
  }

  void StartWriters(std::mt19937& random) {
    killed_ = false;
    for (int w = 0; w < kWriters; ++w) {
      writers_.push_back(std::make_unique<RandomWriter>(port_, password_, w + 1, committed_[w], serial_[w], random(),
                                                        killed_));
    }
    if (schema_changes_) schema_ = std::make_unique<SchemaWriter>(port_, password_, table_, step_, killed_);
  }
  size_t AcknowledgedSoFar() const {
    size_t n = schema_ != nullptr ? schema_->AcknowledgedCount() : 0;
    for (const auto& writer : writers_) n += writer->AcknowledgedCount();
    return n;
  }
  // Stops every client after the kill (one that goes on through a server
  // that survived it ends its transaction first) and takes over what each
  // acknowledged and had in flight.
  void CollectWriters() {
    for (auto& writer : writers_) writer->Stop();
    if (schema_ != nullptr) schema_->Stop();
    for (size_t w = 0; w < writers_.size(); ++w) {
      RandomWriter& writer = *writers_[w];
      writer.Join();
      EXPECT_EQ(writer.early_failure(), "") << "writer " << w + 1 << " failed before the kill";
      committed_[w] = writer.committed();
      in_flight_[w] = writer.in_flight();
      serial_[w] = writer.serial();
    }
    writers_.clear();
    if (schema_ == nullptr) return;
    schema_->Join();
    EXPECT_EQ(schema_->early_failure(), "") << "the schema writer failed before the kill";
    table_ = schema_->table();
    step_ = schema_->step();
    step_in_flight_ = schema_->step_in_flight();
    schema_.reset();
  }

  // A writer's rows as one read shows them (id, v, note).
  OwnRows ReadRows(MYSQL* client, const std::string& query) {
    unsigned error = 0;
    OwnRows rows;
    for (const auto& row : RowCells(client, query, &error)) {
      if (row.size() != 3) continue;
      const long long id = std::stoll(row[0]);
      EXPECT_EQ(rows.count(id), 0u) << "row " << id << " twice in: " << query;
      rows[id] = RowState{std::stoll(row[1]), row[2]};
    }
    EXPECT_EQ(error, 0u) << query << ": " << mysql_error(client);
    return rows;
  }

  // The rows of writer w are its acknowledged state or, when its in-flight
  // end committed, that state; whichever it is becomes the acknowledged one.
  void CheckWriter(MYSQL* client, int w) {
    const std::string owner = std::to_string(w + 1);
    const OwnRows scanned =
        ReadRows(client, "SELECT id, v, note FROM r IGNORE INDEX (PRIMARY, kv, ko) WHERE owner = " + owner);
    OwnRows decided = committed_[w];
    bool matches = scanned == decided;
    if (!matches && in_flight_[w].has_value()) {
      decided = in_flight_[w]->rows;
      if (in_flight_[w]->unnamed_insert.has_value()) {
        // Its id is the one row the scan has beyond the in-flight rows.
        for (const auto& [id, row] : scanned) {
          if (decided.count(id) == 0 && row == *in_flight_[w]->unnamed_insert) {
            decided[id] = row;
            break;
          }
        }
      }
      matches = scanned == decided;
    }
    ASSERT_TRUE(matches) << "writer " << owner << " rows by scan:" << RowsText(scanned)
                         << "\nacknowledged:" << RowsText(committed_[w])
                         << (in_flight_[w] ? "\nin flight:" + RowsText(in_flight_[w]->rows) : std::string());
    committed_[w] = decided;
    in_flight_[w].reset();
    // The same rows through each key: the owner key, the secondary key's
    // range of this writer, and the primary key one row at a time.
    EXPECT_EQ(ReadRows(client, "SELECT id, v, note FROM r FORCE INDEX (ko) WHERE owner = " + owner), decided)
        << "writer " << owner << " through ko";
    const long long low = (w + 1) * kKeysPerWriter;
    EXPECT_EQ(ReadRows(client, "SELECT id, v, note FROM r FORCE INDEX (kv) WHERE v >= " + std::to_string(low) +
                                   " AND v < " + std::to_string(low + kKeysPerWriter)),
              decided)
        << "writer " << owner << " through kv" << FilesText(LogFolder(), "");
    for (const auto& [id, row] : decided) {
      EXPECT_EQ(ReadRows(client, "SELECT id, v, note FROM r WHERE id = " + std::to_string(id)), (OwnRows{{id, row}}))
          << "row " << id << " through its primary key";
    }
  }

  // COUNT(*) of the whole table, answered from each key's own entries,
  // is the number of rows the writers hold: a key left behind by a row
  // that is gone shows there, though a read through the key passes over it.
  void CheckRowCounts(MYSQL* client) {
    size_t rows = 0;
    for (const OwnRows& own : committed_) rows += own.size();
    for (const char* key : {"PRIMARY", "kv", "ko"}) {
      unsigned error = 0;
      const auto count = RowCells(client, std::string("SELECT COUNT(*) FROM r FORCE INDEX (") + key + ")", &error);
      ASSERT_EQ(error, 0u) << mysql_error(client);
      ASSERT_EQ(count.size(), 1u);
      EXPECT_EQ(count[0][0], std::to_string(rows)) << "COUNT(*) through " << key;
    }
  }

  void CheckSchemaTables(MYSQL* client) {
    for (int table = 1; table <= table_; ++table) {
      const int acknowledged = table < table_ ? LastStep(table) : step_;
      std::string error;
      const TableFacts found = ReadFacts(client, table, &error);
      ASSERT_EQ(error, "");
      const bool in_flight = table == table_ && step_in_flight_ != 0;
      if (found == FactsAtStep(acknowledged)) continue;
      ASSERT_TRUE(in_flight && found == FactsAtStep(step_in_flight_))
          << "d" << table << ": " << FactsText(found) << "; acknowledged step " << acknowledged << " shows "
          << FactsText(FactsAtStep(acknowledged)) << (in_flight ? ", in flight " + std::to_string(step_in_flight_) : "");
      step_ = step_in_flight_;
    }
    step_in_flight_ = 0;
  }

  // Kills after up to `most_acknowledgements`, each kind of kill as often
  // as the others, and the checks after each restart.
  // Without `kill` the clients stop between transactions instead.
  void KillRounds(int rounds, size_t most_acknowledgements, bool kill = true);

  std::atomic<bool> killed_{false};
  std::vector<std::unique_ptr<RandomWriter>> writers_;
  std::unique_ptr<SchemaWriter> schema_;
  // Whether one more client changes the schema meanwhile.
  bool schema_changes_ = false;
  // Whether COUNT(*) through each key is checked after each restart:
  // COUNT(*) takes a leaf's keys on trust, so a key without its row shows
  // there even when every read through the key skips it.
  bool count_rows_ = true;
  OwnRows committed_[kWriters];
  std::optional<InFlight> in_flight_[kWriters];
  long long serial_[kWriters] = {0, 0, 0};
  int table_ = 1, step_ = 0, step_in_flight_ = 0;
  MYSQL* check_ = nullptr;
};

TEST_F(RandomChangesUnderKills, EachRowIsAsItsLastAcknowledgedChangeLeftIt) { KillRounds(kRounds, 120); }

// With schema changes alongside (CREATE TABLE, CREATE INDEX, ALTER TABLE,
// TRUNCATE, DROP TABLE). Its kills once left starts that stopped with
// 1064 and keys read twice (index blocks on disk with an earlier owner's
// keys; the start now fills the cached indexes from their tables), rows a
// ROLLBACK TO SAVEPOINT took back, or an unanswered transaction inserted,
// came back (blocks reached their files before the redo of their changes;
// a block write now waits for it), starts that stopped with 1002 or 1003
// (a DROP TABLE gave its blocks to other tables before its records were
// saved; they are saved first now), and a start after a kill early in a
// new instance that stopped with 130002010 (the log's first fill holds
// everything), and starts that stopped with 1030 or 94 while they filled
// a key from a block whose copy was taken in the middle of a row change
// (the flush now copies a block only between changes). Since its tables
// go through TRUNCATE, it met, in about one run of eight, a table whose
// rows came back after an acknowledged TRUNCATE or with none of their
// keys, and an INSERT after the TRUNCATE that answered 8: an ALTER TABLE
// a kill interrupted had left the cached table file a directory entry
// under the new table's object id, the id was handed out again after the
// restart, and the table then had two entries, its rows on one and the
// TRUNCATE emptying the other (the file now takes the leftover entry
// over). After that, in about one run of 80, a start that stopped with
// 301000020 (1035 on an UPDATE of d1 applied again): the start ran the
// statements of d1 before its TRUNCATE again on the slots they had
// changed, slots of blocks the TRUNCATE had given back and other tables
// had filled since; the start now passes those statements over, as the
// TRUNCATE's mark empties d1 again anyway. Not met since in 423 runs, nor
// in the 160 runs before that fix: a start that stopped with 301000031
// (key ko of r found damaged, 94), and a row read twice through key kv
// (seeds 751477675, 1551586909).
TEST_F(RandomChangesUnderKills, SchemaChangesAlongside) {
  schema_changes_ = true;
  KillRounds(kRounds, 120);
}

// The long form, run by hand: more kills, and more work between them (the
// table grows past many blocks and key splits). Its starts once stopped
// with 1003 (a table block the log's insert used found with the rows of a
// table whose DROP was in flight); DROP TABLE now saves its records before
// it gives its blocks back. (A DROP TABLE in flight no longer leaves the
// table without its key: the start makes such a key again.) Its starts
// after a kill of both services or of TrelunStorage once stopped, in about
// half the runs, with 301000020 (replaying an UPDATE of d1: 1035): every
// start opens a log group, so after a few kills d1's INSERT had left the
// log while its UPDATE had not, and once its TRUNCATE was saved the UPDATE
// found no rows; recovery now leaves a table alone in the statements
// before a TRUNCATE of it. After a kill of TrelunService alone, in about
// one run of ten, writes answered 37 and 1112 and a key read a row twice:
// the next server had bound images in the surviving cache that copies
// freed before the kill had left there (two keys' trees reached one block,
// 37 at the start's check); a copy let go of now forgets its block. In
// about one run of twelve, after a kill of both services with CREATE
// INDEX ka just run, ka found none of its table's rows (the start filled
// it from the table's block on disk, not written yet, and the INSERT it
// applied again logged no step for a key made after it); the start now
// fills again, from the rows the passes leave, every key a statement it
// took back or applied again had no step for. After a kill of both
// services its starts also stopped with 301000020 (1050 on the root of a
// key, 1852 taking it back) replaying an interrupted ALTER TABLE's row
// copy into its work table, whose keys' root had never reached the disk;
// the replay now leaves such work tables alone, as the start drops them.
// Still met, about one run in forty: the same stop on a key of d2 just
// emptied by TRUNCATE and filled by one INSERT (the start's check found
// both of its keys failing on one block, never written, and the INSERT's
// key step then read that block from the disk again). From its sixth
// kill or so every run left r's keys with entries of rows a committed
// DELETE had left as delete marks in their blocks: COUNT(*), which takes
// a leaf's keys on trust, gave hundreds of rows more than the table held,
// and a row that later moved into such a slot was read twice through kv
// (the start rebuilt the cached keys from the stored rows under a session
// that saw no version as ended, so a delete mark read as the row it kept;
// the rebuild now sees every version as ended, as the fill after the
// passes did). Met since, in about one run of ten: one key of kv too
// many after a restart (COUNT(*) through kv one above the rows, with
// PRIMARY and ko right; once a row read twice through kv), after a kill
// of either TrelunService alone or both. The take-back pass put back the
// old key of a rolled-back transaction's DELETE whose row had been
// changed by an UPDATE of the same transaction the online log no longer
// held: the slot held the row as its rollback left it, with another v.
// A take-back now puts an old key back only where the file holds a row
// with that key (seed 22631, round 9, started again from its disk).
// Still met after that fix, in 9 of 120 runs:
// - r answered 37 (an INSERT or UPDATE while the services ran, or a read
//   through a key after a restart; 4 runs, seeds 23101, 23135, 23146,
//   23163, and 22636 before): two keys' trees reached one block of the
//   index file, a leaf of ko or of a dN key in a block a node of PRIMARY
//   or kv still used. The disk one kill left had the index file's free
//   chain start at a block its Map already gave to ko (the header and
//   the Map blocks reach the disk apart); freeing that block again when
//   its key was emptied looped the chain through it, and two allocations
//   then got it. The file now rebuilds a free chain that disagrees with
//   its Map when it opens, and an allocation never hands out a block the
//   Map gives an index.
// - one key of kv too many (seeds 23123, 23207, 23211, 23219) or a row
//   back at an image a rolled-back transaction had given it (seed 23158),
//   after a kill of TrelunService alone or of both: the transaction
//   (rolled back when its COMMIT could not be made durable) began in a log
//   group reused since, and the start took back only its statements in
//   the groups after it, whose old images still carried the earlier,
//   rolled-back changes. The CI form with schema changes met the same kv
//   key in 2 runs of 70 (seeds 23520, 23551). A transaction stamped at or
//   below the lowest saved point has ended, and the save holds it as it
//   ended: the start now takes back none of its work that did not commit.
// A start that stopped with 301000020 taking back an UPDATE of r on ko
// (1062, then 1852) was met once before the take-back fix and not since.
// The CI form makes 6 kills with schema changes (the form that met the kv
// key twice in 70 runs); the long form (TRELUN_TEST_LONG=1, by hand) the
// 45 of the runs above.
TEST_F(RandomChangesUnderKills, ManyKillsAfterLongerRuns) {
  schema_changes_ = true;
  KillRounds(KillTestRounds(6, 45), 600);
}

// The same work and checks without a kill: what rollbacks, savepoints and
// moved rows leave, apart from recovery. CI: 4 runs; by hand
// (TRELUN_TEST_LONG=1) 20.
TEST_F(RandomChangesUnderKills, LongRunsWithoutKills) {
  schema_changes_ = true;
  KillRounds(KillTestRounds(4, 20), 600, false);
}

void RandomChangesUnderKills::KillRounds(int rounds, size_t most_acknowledgements, bool kill) {
  const unsigned seed = KillTestSeed();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  const CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  ASSERT_TRUE(WaitUntil([&] { return (check_ = ConnectTo(port_, password_, nullptr)) != nullptr; }));
  for (const char* statement : {
           "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
           "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
           "CREATE DATABASE lab",
           "USE lab",
           "CREATE TABLE r (id BIGINT NOT NULL AUTO_INCREMENT, owner INT NOT NULL, v BIGINT NOT NULL, "
           "note VARCHAR(120) NOT NULL, PRIMARY KEY (id), KEY kv (v), KEY ko (owner))",
       }) {
    ASSERT_EQ(Execute(check_, statement), 0u) << statement << ": " << mysql_error(check_);
  }
  mysql_close(check_);
  check_ = nullptr;

  // Each kind of kill twice, in a random order.
  enum Victim { kServer, kStorage, kBoth };
  std::vector<Victim> victims;
  for (int round = 0; round < rounds; ++round) victims.push_back(static_cast<Victim>(round % 3));
  std::shuffle(victims.begin(), victims.end(), random);
  const char* const names[] = {"TrelunService", "TrelunStorage", "both services"};
  for (int round = 0; round < rounds; ++round) {
    const Victim victim = victims[round];
    const size_t kill_after = std::uniform_int_distribution<size_t>(5, most_acknowledgements)(random);
    SCOPED_TRACE("round " + std::to_string(round + 1) + ": " + (kill ? "kill " : "no kill of ") + names[victim] +
                 " after " + std::to_string(kill_after) + " acknowledgements");
    StartWriters(random);
    ASSERT_TRUE(WaitUntil([&] { return AcknowledgedSoFar() >= kill_after; }));
    const pid_t server_before = StatusOf("TrelunService").process.pid;
    killed_ = kill;
    if (!kill) {
      CollectWriters();
      if (HasFailure()) return;
      check_ = ConnectTo(port_, password_, "lab");
      ASSERT_NE(check_, nullptr);
      for (int w = 0; w < kWriters; ++w) ASSERT_NO_FATAL_FAILURE(CheckWriter(check_, w));
      if (count_rows_) {
        ASSERT_NO_FATAL_FAILURE(CheckRowCounts(check_));
      }
      ASSERT_NO_FATAL_FAILURE(CheckSchemaTables(check_));
      mysql_close(check_);
      check_ = nullptr;
      continue;
    }
    if (victim == kBoth) {
      platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    } else {
      platform::testing::KillServiceProcesses({names[victim]});
    }
    CollectWriters();
    if (HasFailure()) return;
    if (victim == kServer) {
      ASSERT_TRUE(WaitForServerRestart(server_before)) << FilesText(LogFolder(), "");
    } else {
      const CommandResult start = Config("start");
      ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
    }
    check_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM r");
    ASSERT_NE(check_, nullptr) << FilesText(LogFolder(), "");
    for (int w = 0; w < kWriters; ++w) ASSERT_NO_FATAL_FAILURE(CheckWriter(check_, w));
    if (count_rows_) {
      ASSERT_NO_FATAL_FAILURE(CheckRowCounts(check_));
    }
    ASSERT_NO_FATAL_FAILURE(CheckSchemaTables(check_));
    if (HasFailure()) return;
    // The counter went past every id the table holds and every id handed
    // out to acknowledged work.
    unsigned error = 0;
    const auto top = RowCells(check_, "SELECT COALESCE(MAX(id), 0) FROM r", &error);
    ASSERT_EQ(error, 0u);
    ASSERT_EQ(Execute(check_, "INSERT INTO r (owner, v, note) VALUES (0, 0, 'probe')"), 0u) << mysql_error(check_);
    const auto probe = static_cast<long long>(mysql_insert_id(check_));
    EXPECT_GT(probe, std::stoll(top[0][0]));
    ASSERT_EQ(Execute(check_, "DELETE FROM r WHERE id = " + std::to_string(probe)), 0u) << mysql_error(check_);
    mysql_close(check_);
    check_ = nullptr;
  }
}

}  // namespace
}  // namespace trelun::e2e
