// Keys over the text columns of a memory table, one per kind of text a
// user keys (a case-insensitive VARCHAR, a VARBINARY of words, CHAR with
// its trailing blanks, a latin1 column, a TEXT prefix, VARBINARY, and a
// CHAR + VARCHAR pair): INSERT, UPDATE, DELETE and ROLLBACK keep every key
// in step with the rows, a unique text key refuses a value equal under its
// collation, and every key finds exactly the rows a full scan finds, after
// a clean restart and after a kill of both services.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 400;

// Row i: v unique ('Row' i, case varying), vb bytes of a word whose case varies,
// c = 'c' i % 9 (with a trailing blank every third row), l a latin1 word
// with an accented letter, t a long text whose first 8 characters repeat
// by i % 11, b bytes by i % 5.
std::string Row(int i) {
  const std::string n = std::to_string(i);
  const std::string v = (i % 2 == 0 ? "row" : "ROW") + n;
  const std::string vb = (i % 3 == 0 ? "Bin" : "bin") + std::to_string(i % 17);
  const std::string c = "c" + std::to_string(i % 9) + (i % 3 == 0 ? " " : "");
  const std::string l = std::string(i % 4 == 0 ? "caf\xC3\xA9" : "cafe") + std::to_string(i % 6);
  const std::string t = "text-" + std::to_string(i % 11) + "-" + std::string(static_cast<size_t>(20 + i % 30), 'x') + n;
  const std::string b = "0x0" + std::to_string(i % 5) + "FF";
  return "(" + n + ",'" + v + "','" + vb + "','" + c + "','" + l + "','" + t + "'," + b + ")";
}

class MemoryTextKeys : public MemoryTables {
 protected:
  void Exec(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  void MakeTable() {
    ASSERT_NO_FATAL_FAILURE(Exec(
        "CREATE TABLE tk (id INT PRIMARY KEY, v VARCHAR(24), vb VARBINARY(24), c CHAR(6),"
        " l VARCHAR(12) CHARACTER SET latin1, t TEXT, b VARBINARY(16), UNIQUE KEY uv (v), KEY kvb (vb),"
        " KEY kc (c), KEY kl (l), KEY kt (t(8)), KEY kb (b), KEY kcv (c, v)) DATAFILE 'Mem'"));
    for (int first = 1; first <= kRows; first += 100) {
      std::string values;
      for (int i = first; i < first + 100; ++i) values += (i > first ? "," : "") + Row(i);
      ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO tk VALUES " + values));
    }
  }
  // The same query through the key and by a full scan.
  void ExpectSameThroughKey(const char* key, const std::string& where) {
    const std::string select = "SELECT COUNT(*), SUM(id), MIN(id), MAX(id) FROM tk ";
    const std::string through = Answer(Run(select + "FORCE INDEX (" + key + ") WHERE " + where));
    const std::string scanned = Answer(Run(select + "IGNORE INDEX (" + key + ") WHERE " + where));
    EXPECT_EQ(through, scanned) << key << ": " << where;
    EXPECT_EQ(through.rfind("error", 0), std::string::npos) << key << ": " << where << ": " << through;
  }
  void ExpectEveryKeyAgrees() {
    struct Probe {
      const char* key;
      const char* where;
    };
    const Probe probes[] = {
        {"uv", "v = 'row10'"},           {"uv", "v = 'ROW10'"},
        {"uv", "v BETWEEN 'row1' AND 'row2'"}, {"uv", "v LIKE 'RoW3%'"},
        {"uv", "v > 'row9'"},            {"kvb", "vb = 0x62696E33"},
        {"kvb", "vb = 0x42696E33"},      {"kvb", "vb < 0x62696E"},
        {"kc", "c = 'c4'"},              {"kc", "c = 'c3 '"},
        {"kc", "c = 'C0'"},              {"kc", "c >= 'c7'"},
        {"kl", "l = 'caf\xC3\xA9" "4'"}, {"kl", "l = 'cafe1'"},
        {"kl", "l LIKE 'caf%2'"},        {"kt", "t LIKE 'text-3-%'"},
        {"kt", "t = 'none'"},            {"kb", "b = 0x02FF"},
        {"kb", "b > 0x03"},              {"kcv", "c = 'c2' AND v LIKE 'row%'"},
        {"kcv", "c = 'c5' AND v > 'ROW2'"},
    };
    for (const Probe& p : probes) ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey(p.key, p.where));
  }
  std::string Contents() { return Answer(Run("SELECT id, v, vb, c, l, t, HEX(b) FROM tk ORDER BY id")); }
};

TEST_F(MemoryTextKeys, EveryTextKeyFollowsTheRowsThroughChangesRollbackRestartAndKill) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  // The answers MySQL gives for these rows: 'ROW10' is 'row10' under the
  // case-insensitive collation, bytes compare as bytes, a CHAR value keeps
  // no trailing blank.
  EXPECT_EQ(Answer(Run("SELECT id FROM tk FORCE INDEX (uv) WHERE v = 'ROW10'")), "10");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM tk FORCE INDEX (kvb) WHERE vb = 0x42696E33")), "8");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM tk FORCE INDEX (kc) WHERE c = 'c3'")), "45");
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());

  // A value equal under the unique key's collation is refused, as a
  // change that would make one; nothing of the refused rows stays.
  for (const char* statement : {"INSERT INTO tk VALUES (9001, 'Row12', 'x', 'c', 'l', 't', 0x00)",
                                "INSERT INTO tk VALUES (9002, 'row13 ', 'x', 'c', 'l', 't', 0x00)",
                                "UPDATE tk SET v = 'ROW20' WHERE id = 21"}) {
    EXPECT_EQ(Run(statement).error, 1062u) << statement;
  }
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM tk WHERE id > 9000")), "0");

  // Changes of every key's column, then a transaction that changes them
  // all again and is rolled back: its changes leave no key behind.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO tk VALUES (500, 'new500', 'NEW', 'cn', 'n\xC3\xBC', 'text-new', 0x0A)"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE tk SET v = CONCAT('moved', id), c = 'c8', vb = UPPER(vb),"
                               " l = 'cafe0', t = CONCAT('text-9-', id) WHERE id BETWEEN 40 AND 80"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM tk WHERE id % 7 = 0"));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());
  const std::string committed = Contents();
  ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO tk VALUES (600, 'rolled', 'R', 'cr', 'r', 'text-r', 0x0B)"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE tk SET v = CONCAT('gone', id), c = 'c1', b = 0x01 WHERE id < 30"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM tk WHERE id BETWEEN 300 AND 350"));
  ASSERT_NO_FATAL_FAILURE(Exec("ROLLBACK"));
  EXPECT_EQ(Contents(), committed);
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM tk FORCE INDEX (uv) WHERE v LIKE 'gone%'")), "0");
  EXPECT_EQ(Answer(Run("SELECT id FROM tk FORCE INDEX (uv) WHERE v = 'row2'")), "2");
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());

  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Contents(), committed);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());

  // Committed changes since the last save are there after a kill, each
  // row found once through its unique key.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO tk VALUES (700, 'late700', 'late', 'cl', 'l', 'text-late', 0x0C)"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE tk SET v = CONCAT('after', id), c = 'c0' WHERE id BETWEEN 100 AND 120"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM tk WHERE id BETWEEN 200 AND 210"));
  const std::string before_kill = Contents();
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_EQ(Contents(), before_kill);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), COUNT(DISTINCT id) FROM tk FORCE INDEX (uv) WHERE v LIKE 'after%'")),
            "18|18");
  EXPECT_EQ(Answer(Run("SELECT id FROM tk FORCE INDEX (uv) WHERE v = 'LATE700'")), "700");
  const std::string rows = Answer(Run("SELECT COUNT(*) FROM tk IGNORE INDEX (PRIMARY)"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), COUNT(DISTINCT id) FROM tk FORCE INDEX (PRIMARY) WHERE id > 0")),
            rows + "|" + rows);
}

}  // namespace
}  // namespace trelun::e2e
