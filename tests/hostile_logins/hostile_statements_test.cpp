// Statements that try to take a running server's memory or time: an
// exponential recursive WITH from an account without rights, a huge IN
// list, GROUP_CONCAT and COUNT(DISTINCT) over a large join, each under the
// statement's memory budget, and KILL QUERY / KILL of a recursion that
// would run for ever. Every case ends with its error, and the server goes
// on answering.
#include <gtest/gtest.h>
#include <mysql.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/hostile_logins/shared_instance.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kOutOfStatementMemory = 1038;
constexpr unsigned kRecursionAborted = 3636;
constexpr unsigned kQueryInterrupted = 1317;
constexpr unsigned kConnectionLost = 2013;
constexpr unsigned kServerGone = 2006;
constexpr unsigned kStackOverrun = 1436;

// The peak and the present resident size of TrelunService, in KiB (0 when
// it cannot be read).
struct ServerMemory {
  uint64_t peak_kib = 0;
  uint64_t now_kib = 0;
};

ServerMemory ReadServerMemory(const std::string& processes) {
  ServerMemory memory;
  const std::string key = "TrelunService:";
  const size_t at = processes.find(key);
  if (at == std::string::npos) return memory;
  const std::string pid = processes.substr(at + key.size(), processes.find(' ', at) - at - key.size());
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string name;
    uint64_t kib = 0;
    fields >> name >> kib;
    if (name == "VmHWM:") memory.peak_kib = kib;
    if (name == "VmRSS:") memory.now_kib = kib;
  }
  return memory;
}

class HostileStatements : public SharedInstanceTest {
 protected:
  static void SetUpTestSuite() { StartShared(""); }

  static std::string Processes() { return InstanceHolder::ServiceProcesses(); }

  // An account of no rights at all, logged in.
  static void OpenNobody(Session& session, const std::string& user) {
    Root("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw'");
    ASSERT_TRUE(session.Open(MySqlPort(), user, "pw")) << session.message();
  }
};

// Each run of the recursive part triples the rows the run before added;
// from an account without any right. It ends with the budget's error, at
// the session's small limit and at the server's default alike, holding
// nowhere near what it would have taken, and the server answers after.
TEST_F(HostileStatements, AnExponentialRecursionEndsAtTheBudgetAndTheServerGoesOn) {
  const ServerMemory before = ReadServerMemory(Processes());
  ASSERT_NE(before.now_kib, 0u) << Processes();
  Session nobody;
  OpenNobody(nobody, "cte_nobody");
  ASSERT_TRUE(nobody.Run("SET cte_max_recursion_depth = 1000000")) << nobody.message();
  const std::string exponential =
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT c.n + 1 FROM c, "
      "(SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3) AS three) SELECT COUNT(*) FROM c";
  for (const char* limit : {"16777216", "0"}) {  // 16 MB, then the server's default (256 MB)
    SCOPED_TRACE(limit);
    ASSERT_TRUE(nobody.Run(std::string("SET statement_memory_limit = ") + limit)) << nobody.message();
    EXPECT_EQ(nobody.Rows(exponential), -1);
    EXPECT_EQ(nobody.error(), kOutOfStatementMemory) << nobody.message();
    EXPECT_NE(std::string(nobody.message()).find("statement_memory_limit"), std::string::npos) << nobody.message();
    EXPECT_EQ(nobody.Value("SELECT 40 + 2"), "42") << nobody.message();
  }
  Session other;
  ASSERT_TRUE(other.Open(MySqlPort(), "root", RootPassword())) << other.message();
  EXPECT_EQ(other.Value("SELECT 6 * 7"), "42") << other.message();
  // Without the budget the recursion took gigabytes; with it the server
  // held its limit and some overhead of the checked build.
  const ServerMemory after = ReadServerMemory(Processes());
  EXPECT_LT(after.peak_kib - before.now_kib, uint64_t{1536} * 1024) << "peak " << after.peak_kib << " KiB";
}

// cte_max_recursion_depth (1000 unless set) ends a recursion that adds one
// row a run, with MySQL's error and text.
TEST_F(HostileStatements, TheRecursionDepthEndsALinearRecursion) {
  Session nobody;
  OpenNobody(nobody, "cte_depth");
  const std::string linear = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT COUNT(*) FROM c";
  EXPECT_FALSE(nobody.Run(linear));
  EXPECT_EQ(nobody.error(), kRecursionAborted) << nobody.message();
  EXPECT_NE(std::string(nobody.message()).find("cte_max_recursion_depth"), std::string::npos) << nobody.message();
  ASSERT_TRUE(nobody.Run("SET cte_max_recursion_depth = 2000")) << nobody.message();
  EXPECT_EQ(nobody.Value("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1500) "
                         "SELECT COUNT(*) FROM c"),
            "1500")
      << nobody.message();
}

// A recursion that adds one row a run without end (no depth, a budget far
// away) runs until a second connection kills it: KILL QUERY ends the
// statement and leaves the session, KILL ends the connection (the client
// may or may not read an error before it goes). The killer
// waits until the process list shows the statement running.
TEST_F(HostileStatements, KillQueryAndKillStopARecursionThatWouldNotEnd) {
  Root("CREATE USER 'cte_killed'@'%' IDENTIFIED BY 'pw'");
  const struct {
    const char* kill;
    bool session_stays;
  } kCases[] = {{"KILL QUERY ", true}, {"KILL ", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kill);
    Session victim;
    ASSERT_TRUE(victim.Open(MySqlPort(), "cte_killed", "pw")) << victim.message();
    ASSERT_TRUE(victim.Run("SET cte_max_recursion_depth = 4000000000")) << victim.message();
    ASSERT_TRUE(victim.Run("SET statement_memory_limit = 1073741824")) << victim.message();
    const std::string id = victim.Value("SELECT CONNECTION_ID()");
    ASSERT_FALSE(id.empty());
    long rows = 0;
    unsigned error = 0;
    std::thread runner([&] {
      rows = victim.Rows("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT MAX(n) FROM c");
      error = victim.error();
    });
    Session killer;
    ASSERT_TRUE(killer.Open(MySqlPort(), "root", RootPassword())) << killer.message();
    const std::string running = "SELECT COUNT(*) FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = " + id +
                                " AND INFO LIKE 'WITH RECURSIVE%'";
    EXPECT_TRUE(InstanceHolder::WaitUntil([&] { return killer.Value(running) == "1"; })) << killer.message();
    EXPECT_TRUE(killer.Run(c.kill + id)) << killer.message();
    runner.join();
    EXPECT_EQ(rows, -1);
    if (c.session_stays) {
      EXPECT_EQ(error, kQueryInterrupted) << victim.message();
      EXPECT_EQ(victim.Value("SELECT 1 + 1"), "2") << victim.message();
    } else {
      EXPECT_EQ(victim.Value("SELECT 1 + 1"), "");
      EXPECT_TRUE(victim.error() == kConnectionLost || victim.error() == kServerGone) << victim.message();
      EXPECT_TRUE(InstanceHolder::WaitUntil([&] {
        return killer.Value("SELECT COUNT(*) FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = " + id) == "0";
      }));
    }
    EXPECT_EQ(killer.Value("SELECT 2 + 2"), "4") << killer.message();
  }
}

// A statement whose text or whose grouped values outgrow a small budget:
// each fails with the budget's error, and the same session runs the next
// statement.
TEST_F(HostileStatements, AHugeInListAndGroupedValuesOverALargeJoinHitTheBudget) {
  Root("CREATE DATABASE budget_db");
  Root("CREATE TABLE budget_db.t (id INT PRIMARY KEY, v VARCHAR(40))");
  std::string insert = "INSERT INTO budget_db.t VALUES ";
  for (int i = 1; i <= 2000; ++i) {
    insert += (i > 1 ? ",(" : "(") + std::to_string(i) + ",'value number " + std::to_string(i) + " of the table')";
  }
  Root(insert);
  Root("CREATE USER 'budget_user'@'%' IDENTIFIED BY 'pw'");
  Root("GRANT SELECT ON budget_db.* TO 'budget_user'@'%'");
  Session user;
  ASSERT_TRUE(user.Open(MySqlPort(), "budget_user", "pw")) << user.message();
  ASSERT_TRUE(user.Run("SET statement_memory_limit = 8388608")) << user.message();  // 8 MB
  ASSERT_TRUE(user.Run("SET group_concat_max_len = 1073741824")) << user.message();
  std::string in_list = "SELECT COUNT(*) FROM budget_db.t WHERE id IN (";
  for (int i = 0; i < 400000; ++i) in_list += (i > 0 ? "," : "") + std::to_string(i * 7);
  in_list += ")";
  const std::string cases[] = {
      in_list,
      "SELECT LENGTH(GROUP_CONCAT(a.v, b.v)) FROM budget_db.t AS a JOIN budget_db.t AS b",
      "SELECT COUNT(DISTINCT a.v, b.v) FROM budget_db.t AS a JOIN budget_db.t AS b",
      "SELECT a.v, b.v FROM budget_db.t AS a JOIN budget_db.t AS b ORDER BY b.v, a.v LIMIT 1",
  };
  for (const std::string& statement : cases) {
    SCOPED_TRACE(statement.substr(0, 80));
    EXPECT_EQ(user.Rows(statement), -1);
    EXPECT_EQ(user.error(), kOutOfStatementMemory) << user.message();
    EXPECT_EQ(user.Value("SELECT COUNT(*) FROM budget_db.t"), "2000") << user.message();
  }
  // Within a budget large enough the same join answers.
  ASSERT_TRUE(user.Run("SET statement_memory_limit = 0")) << user.message();
  EXPECT_EQ(user.Value("SELECT COUNT(DISTINCT a.id, b.id) FROM budget_db.t AS a JOIN budget_db.t AS b "
                       "WHERE a.id <= 100 AND b.id <= 100"),
            "10000")
      << user.message();
}

std::string Repeat(const std::string& unit, int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += unit;
  return text;
}

// Each form of nesting at the deepest the server accepts, sent by a client
// to a session thread of the server's default stack: each answers, and one
// level more is refused with a syntax error, never a crash. Evaluating IN
// lists nested to the limit takes more of the stack than the parse (some
// 4 KiB a level in the checked build): where the stack does not hold it the
// statement is refused with MySQL's stack overrun, and the server goes on.
TEST_F(HostileStatements, TheDeepestNestingOfEachFormAnswers) {
  Session nobody;
  OpenNobody(nobody, "deep_nobody");
  const struct {
    const char* what;
    int most;
    std::string (*text)(int);
    const char* answer;
    bool may_overrun;
  } kForms[] = {
      {"CASE", 255, [](int n) { return Repeat("CASE WHEN 1 = 1 THEN ", n) + "7" + Repeat(" ELSE 0 END", n); }, "7", false},
      {"CASE in WHEN", 255, [](int n) { return Repeat("CASE WHEN ", n) + "1" + Repeat(" THEN 7 END", n); }, "7", false},
      {"calls", 255, [](int n) { return Repeat("ABS(", n) + "-7" + Repeat(")", n); }, "7", false},
      {"IN lists", 255, [](int n) { return Repeat("1 IN (", n) + "1" + Repeat(")", n); }, "1", true},
      {"IN lists within the stack", 150, [](int n) { return Repeat("1 IN (", n) + "1" + Repeat(")", n); }, "1",
       false},
  };
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.what);
    const std::string value = nobody.Value("SELECT " + form.text(form.most));
    if (form.may_overrun && value.empty()) {
      EXPECT_EQ(nobody.error(), kStackOverrun) << nobody.message();
    } else {
      EXPECT_EQ(value, form.answer) << nobody.message();
    }
    if (form.most != 255) continue;
    EXPECT_EQ(nobody.Rows("SELECT " + form.text(form.most + 1)), -1);
    EXPECT_EQ(nobody.error(), 1064u) << nobody.message();
  }
  EXPECT_EQ(nobody.Value("SELECT 40 + 2"), "42") << nobody.message();
  Session other;
  ASSERT_TRUE(other.Open(MySqlPort(), "root", RootPassword())) << other.message();
  EXPECT_EQ(other.Value("SELECT 6 * 7"), "42") << other.message();
}

}  // namespace
}  // namespace trelun::e2e
