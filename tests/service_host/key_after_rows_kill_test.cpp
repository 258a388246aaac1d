// Keys made right after their tables' rows changed, more committed work,
// then a kill -9 of both services at once. The start takes back and
// applies again the statements of the log, the rows' statements among
// them, which hold no step for a key made after them: it fills those keys
// again from the rows the passes leave. After the start, and after one
// more kill, every key finds exactly the committed rows: the inserted
// ones, not a row a committed DELETE left as a delete mark, an updated row
// under its new value only, a key on a text's first bytes; a UNIQUE key
// still refuses a value it holds. Whether the rows' blocks, or the later
// work, reached the disk before the kill is the persistence service's
// timing: every outcome must end so.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

constexpr const char* kServerStartedLine = "10001001";
constexpr const char* kNothingToDoLine = "301000001";
constexpr const char* kKeyFilledAgainLine = "301000035";  // a key filled again after the passes

// One table: what makes its rows, the key made after them, and what the
// key must find after the restart.
struct KeyCase {
  const char* table;
  const char* columns;
  std::vector<std::string> changes;  // the rows, before the key
  const char* key;                   // CREATE ... INDEX statement's rest: "ka ON t (a)"
  bool unique;
  std::string key_query;             // ids through the key
  std::vector<std::string> found;    // its answer, ids ascending
};

const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases = {
      {"inserted", "id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id)",
       {"INSERT INTO inserted VALUES (1, 10), (2, 20), (3, 30)"}, "ka ON inserted (a)", false,
       "SELECT id FROM inserted FORCE INDEX (ka) WHERE a BETWEEN 0 AND 1000 ORDER BY id", {"1", "2", "3"}},
      // A committed DELETE leaves its row as a delete mark in the block: no key.
      {"deleted", "id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id)",
       {"INSERT INTO deleted VALUES (1, 10), (2, 20), (3, 30)", "DELETE FROM deleted WHERE id = 2"},
       "ka ON deleted (a)", false,
       "SELECT id FROM deleted FORCE INDEX (ka) WHERE a BETWEEN 0 AND 1000 ORDER BY id", {"1", "3"}},
      {"updated", "id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id)",
       {"INSERT INTO updated VALUES (1, 10), (2, 20), (3, 30)", "UPDATE updated SET a = 31 WHERE id = 3"},
       "ka ON updated (a)", false, "SELECT id FROM updated FORCE INDEX (ka) WHERE a IN (30, 31) ORDER BY id",
       {"3"}},
      {"uniquely", "id INT NOT NULL, a INT NOT NULL, PRIMARY KEY (id)",
       {"INSERT INTO uniquely VALUES (1, 10), (2, 20), (3, 30)"}, "ku ON uniquely (a)", true,
       "SELECT id FROM uniquely FORCE INDEX (ku) WHERE a BETWEEN 0 AND 1000 ORDER BY id", {"1", "2", "3"}},
      // A key on the first bytes of a text.
      {"prefixed", "id INT NOT NULL, s VARCHAR(40) NOT NULL, PRIMARY KEY (id)",
       {"INSERT INTO prefixed VALUES (1, 'alpha one'), (2, 'beta two'), (3, 'betamax')"}, "kp ON prefixed (s(3))",
       false, "SELECT id FROM prefixed FORCE INDEX (kp) WHERE s LIKE 'bet%' ORDER BY id", {"2", "3"}},
  };
  return cases;
}

std::vector<std::string> Ids(MYSQL* client, const std::string& query, unsigned* error) {
  std::vector<std::string> ids;
  for (const auto& row : RowCells(client, query, error)) ids.push_back(row.at(0));
  return ids;
}

class KeyAfterRowsKill : public KillTestInstance {
 protected:
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    KillTestInstance::TearDown();
  }
  size_t Count(const char* code) {
    const std::string text = FilesText(LogFolder(), "");
    size_t n = 0;
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
    return n;
  }
  // Both services killed, then started again; waits for the server's start.
  void KillAndStart() {
    const size_t started = Count(kServerStartedLine);
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    ASSERT_EQ(Config("start").exit_code, 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; })) << FilesText(LogFolder(), "");
  }

  MYSQL* client_ = nullptr;
};

TEST_F(KeyAfterRowsKill, EachKeyFindsTheCommittedRowsAfterBothServicesAreKilled) {
  ASSERT_EQ(Config("start").exit_code, 0);
  client_ = ConnectWhenTablesAnswer(nullptr, "SELECT 1");
  ASSERT_NE(client_, nullptr) << FilesText(LogFolder(), "");
  for (const std::string statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                      "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                                      "CREATE DATABASE lab", "USE lab"}) {
    ASSERT_EQ(Execute(client_, statement), 0u) << statement << ": " << mysql_error(client_);
  }
  for (const KeyCase& c : Cases()) {
    std::vector<std::string> statements = {std::string("CREATE TABLE ") + c.table + " (" + c.columns + ")"};
    statements.insert(statements.end(), c.changes.begin(), c.changes.end());
    statements.push_back(std::string(c.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + c.key);
    for (const std::string& statement : statements) {
      ASSERT_EQ(Execute(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }
  // Committed work after the keys, unsaved at the kill, so that the start
  // has statements to apply again.
  for (const std::string statement : {"CREATE TABLE later (id INT NOT NULL, PRIMARY KEY (id))",
                                      "INSERT INTO later VALUES (1)", "INSERT INTO later VALUES (2)"}) {
    ASSERT_EQ(Execute(client_, statement), 0u) << statement << ": " << mysql_error(client_);
  }
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(KillAndStart());

  client_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM inserted");
  ASSERT_NE(client_, nullptr) << FilesText(LogFolder(), "");
  const auto check = [&] {
    for (const KeyCase& c : Cases()) {
      SCOPED_TRACE(c.table);
      unsigned error = 0;
      const std::string scan = std::string("SELECT id FROM ") + c.table + " IGNORE INDEX (PRIMARY) ORDER BY id";
      const std::vector<std::string> scanned = Ids(client_, scan, &error);
      ASSERT_EQ(error, 0u) << mysql_error(client_);
      EXPECT_EQ(Ids(client_, c.key_query, &error), c.found) << FilesText(LogFolder(), "");
      ASSERT_EQ(error, 0u) << mysql_error(client_);
      if (!c.unique) continue;
      // The filled key still refuses a second row of a value it holds.
      EXPECT_EQ(Execute(client_, std::string("INSERT INTO ") + c.table + " VALUES (9, 20)"), 1062u);
      EXPECT_EQ(Ids(client_, scan, &error), scanned);
    }
  };
  ASSERT_NO_FATAL_FAILURE(check());

  // One more kill: the keys are as they were. A start that finds the
  // recovery's points saved has nothing to do and fills no key again (the
  // points are saved within a bound after the recovery; a start after a
  // kill before that runs the passes again, which changes nothing).
  mysql_close(client_);
  client_ = nullptr;
  const size_t nothing = Count(kNothingToDoLine);
  const size_t filled = Count(kKeyFilledAgainLine);
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  if (Count(kNothingToDoLine) > nothing) {
    EXPECT_EQ(Count(kKeyFilledAgainLine), filled) << FilesText(LogFolder(), "");
  }
  client_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM inserted");
  ASSERT_NE(client_, nullptr) << FilesText(LogFolder(), "");
  ASSERT_NO_FATAL_FAILURE(check());
}

// Lines of the log that hold `code`.
std::vector<std::string> LinesWith(const std::string& text, const char* code) {
  std::vector<std::string> lines;
  for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) {
    const size_t begin = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? end : end - begin));
  }
  return lines;
}

// UPDATEs that assign no key's columns log no step for those keys, and
// neither do they change a key's entries: the start after a kill takes
// them back and applies them again (a transaction left open before them
// keeps the saved points behind) and fills no key again, while each key
// finds every row with its committed values. A key made after an UPDATE
// of its column is still filled again. One made after an UPDATE of other
// columns finds every row too (whether it is filled again follows from
// whether its rows' INSERT was saved before the kill).
TEST_F(KeyAfterRowsKill, UpdatesOfColumnsNoKeyNamesFillNoKeyAtTheStart) {
  ASSERT_EQ(Config("start").exit_code, 0);
  client_ = ConnectWhenTablesAnswer(nullptr, "SELECT 1");
  ASSERT_NE(client_, nullptr) << FilesText(LogFolder(), "");
  const auto run = [&](MYSQL* client, const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      ASSERT_EQ(Execute(client, statement), 0u) << statement << ": " << mysql_error(client);
    }
  };
  constexpr int kRows = 300;
  std::string values;
  for (int id = 1; id <= kRows; ++id) {
    values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id * 10) + ", " +
              std::to_string(id % 7) + ", 0)";
  }
  ASSERT_NO_FATAL_FAILURE(run(client_, {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                        "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                                        "CREATE DATABASE lab", "USE lab",
                                        "CREATE TABLE held (id INT NOT NULL, PRIMARY KEY (id))"}));
  for (const char* table : {"kept", "left_key", "later_key"}) {
    const std::string keys = std::string(table) == "kept" ? ", KEY ka (a), KEY kb (b)" : "";
    ASSERT_NO_FATAL_FAILURE(run(client_, {std::string("CREATE TABLE ") + table +
                                              " (id INT NOT NULL, a INT NOT NULL, b INT NOT NULL, c INT NOT NULL, "
                                              "PRIMARY KEY (id)" + keys + ")",
                                          std::string("INSERT INTO ") + table + " VALUES " + values}));
  }
  // Left open until the kill: the start takes back and applies again all
  // that follows.
  MYSQL* holder = ConnectTo(port_, password_, "lab");
  ASSERT_NE(holder, nullptr);
  ASSERT_NO_FATAL_FAILURE(run(holder, {"BEGIN", "INSERT INTO held VALUES (1)"}));
  ASSERT_NO_FATAL_FAILURE(run(client_, {
      "UPDATE kept SET c = c + id", "UPDATE kept SET c = c + 1 WHERE id % 2 = 0",
      "UPDATE kept SET c = 7 WHERE id = 5", "UPDATE left_key SET c = id, b = b + 1",
      "CREATE INDEX ka ON left_key (a)", "UPDATE later_key SET a = a + 1 WHERE id % 3 = 0",
      "CREATE INDEX ka ON later_key (a)"}));
  mysql_close(client_);
  client_ = nullptr;
  const size_t recovered = Count("301000008");
  KillAndStart();
  mysql_close(holder);
  if (HasFatalFailure()) return;
  ASSERT_GT(Count("301000008"), recovered) << "the start redid the statements";
  const std::string log = FilesText(LogFolder(), "");
  const std::vector<std::string> filled = LinesWith(log, kKeyFilledAgainLine);
  bool later_key_filled = false;
  for (const std::string& line : filled) {
    EXPECT_EQ(line.find("[kept]"), std::string::npos) << line;
    later_key_filled = later_key_filled || line.find("[later_key]") != std::string::npos;
  }
  EXPECT_TRUE(later_key_filled) << log;

  client_ = ConnectWhenTablesAnswer("lab", "SELECT COUNT(*) FROM kept");
  ASSERT_NE(client_, nullptr) << FilesText(LogFolder(), "");
  const auto cells = [&](const std::string& query) {
    unsigned error = 0;
    const auto rows = RowCells(client_, query, &error);
    EXPECT_EQ(error, 0u) << query << ": " << mysql_error(client_);
    return rows;
  };
  using Rows = std::vector<std::vector<std::string>>;
  const std::string every_row = "WHERE a BETWEEN 0 AND 100000 ORDER BY id";
  const Rows kept = cells("SELECT id, a, b, c FROM kept IGNORE INDEX (PRIMARY, ka, kb) ORDER BY id");
  ASSERT_EQ(kept.size(), size_t{kRows});
  for (int id = 1; id <= kRows; ++id) {
    const int c = id == 5 ? 7 : id + (id % 2 == 0 ? 1 : 0);
    EXPECT_EQ(kept[id - 1], (std::vector<std::string>{std::to_string(id), std::to_string(id * 10),
                                                      std::to_string(id % 7), std::to_string(c)}));
  }
  EXPECT_EQ(cells("SELECT id, a, b, c FROM kept FORCE INDEX (ka) " + every_row), kept);
  EXPECT_EQ(cells("SELECT id, a, b, c FROM kept FORCE INDEX (kb) WHERE b BETWEEN 0 AND 6 ORDER BY id"), kept);
  EXPECT_EQ(cells("SELECT COUNT(*) FROM kept FORCE INDEX (ka) WHERE a = 50 AND c = 7"), (Rows{{"1"}}));
  for (const char* table : {"left_key", "later_key"}) {
    SCOPED_TRACE(table);
    const std::string from = std::string(" FROM ") + table;
    const Rows scanned = cells("SELECT id, a, b, c" + from + " IGNORE INDEX (PRIMARY, ka) ORDER BY id");
    EXPECT_EQ(scanned.size(), size_t{kRows});
    EXPECT_EQ(cells("SELECT id, a, b, c" + from + " FORCE INDEX (ka) " + every_row), scanned);
  }
  EXPECT_EQ(cells("SELECT COUNT(*) FROM later_key FORCE INDEX (ka) WHERE a = 31"), (Rows{{"1"}}));
  EXPECT_EQ(cells("SELECT COUNT(*) FROM later_key FORCE INDEX (ka) WHERE a = 30"), (Rows{{"0"}}));
  EXPECT_EQ(cells("SELECT COUNT(*) FROM held"), (Rows{{"0"}}));
}

}  // namespace
}  // namespace trelun::e2e
