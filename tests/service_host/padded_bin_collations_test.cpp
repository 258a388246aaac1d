// Texts of a _bin collation compare with trailing spaces not counting, as in
// MySQL 5.7 and MariaDB 10.11 (every expected row below is MariaDB's
// answer): =, <, IN, BETWEEN, ORDER BY, GROUP BY, DISTINCT, joins and keys,
// through a key and without one, on cached and memory tables and after a
// restart. LIKE still compares character by character, and binary strings
// (VARBINARY, _binary, BINARY) keep every byte. ('a<TAB>' LIKE 'a%' holds:
// MariaDB finds it without its key, and misses it through the key, whose
// range starts at 'a', above 'a<TAB>' in the padded order.)
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"
#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class PaddedBinCollations : public MemoryTables, public testing::WithParamInterface<const char*> {
 protected:
  // Every test of the suite stops, kills or restarts the services: each
  // gets an instance of its own, and they run side by side.
  bool SharesInstance() const override { return false; }
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  bool Memory() const { return std::string(GetParam()).find("Mem") != std::string::npos; }
  // s without a key (a hash key in a memory table), ks with one, b a
  // binary string: 'a', 'a ', 'a<TAB>' and 'b' in each.
  void MakeTable() {
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("CREATE TABLE p (id INT PRIMARY KEY, s VARCHAR(10) COLLATE utf8mb4_bin,"
                                           " b VARBINARY(10), ks VARCHAR(10) COLLATE utf8mb4_bin, KEY ks (ks)") +
                               (Memory() ? ", KEY hs (s) USING HASH" : "") + ") DEFAULT CHARSET=utf8mb4" +
                               GetParam()));
    ASSERT_NO_FATAL_FAILURE(
        Ok("INSERT INTO p VALUES (1,'a','a','a'), (2,'a ','a ','a '), (3,'a\\t','a\\t','a\\t'), (4,'b','b','b')"));
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("CREATE TABLE u (k VARCHAR(10) COLLATE utf8mb4_bin, v VARBINARY(10),"
                                           " UNIQUE KEY k (k), UNIQUE KEY v (v))") +
                               GetParam()));
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO u VALUES ('a', 'a')"));
  }
  void ExpectAnswers() {
    struct Case {
      const char* condition;
      const char* rows;
    } const conditions[] = {
        {"s = 'a'", "1,2"},           {"ks = 'a'", "1,2"},         {"ks = 'a  '", "1,2"},
        {"b = 'a'", "1"},             {"s < 'a'", "3"},            {"ks < 'a'", "3"},
        {"ks <= 'a'", "1,2,3"},       {"ks > 'a'", "4"},           {"b > 'a'", "2,3,4"},
        {"s LIKE 'a'", "1"},          {"ks LIKE 'a %'", "2"},      {"ks LIKE 'a%'", "1,2,3"},
        {"s IN ('a', 'b')", "1,2,4"}, {"ks IN ('a', 'b')", "1,2,4"}, {"ks BETWEEN 'a' AND 'a'", "1,2"},
        {"s = 'a' COLLATE utf8mb4_general_ci", "1,2"},
        {"BINARY s = 'a'", "1"},      {"ks = BINARY 'a'", "1"},    {"ks IN ('a', 'A')", "1,2"},
        {"s = _binary'a '", "1,2"},
    };
    for (const Case& c : conditions) {
      for (const std::string hint : {"", " FORCE INDEX (ks)", " IGNORE INDEX (ks)"}) {
        const std::string query = "SELECT GROUP_CONCAT(id ORDER BY id) FROM p" + hint + " WHERE " + c.condition;
        EXPECT_EQ(Rows(query), c.rows) << query;
      }
    }
    const Case queries[] = {
        {"SELECT id FROM p ORDER BY s, id", "3;1;2;4"},
        {"SELECT id FROM p ORDER BY ks, id", "3;1;2;4"},
        {"SELECT id FROM p ORDER BY b, id", "1;3;2;4"},
        {"SELECT COUNT(DISTINCT s), COUNT(DISTINCT ks), COUNT(DISTINCT b) FROM p", "3,3,4"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM p GROUP BY s ORDER BY MIN(id)", "1,2;3;4"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM p GROUP BY ks ORDER BY MIN(id)", "1,2;3;4"},
        {"SELECT GROUP_CONCAT(id ORDER BY id) FROM p GROUP BY b ORDER BY MIN(id)", "1;2;3;4"},
        {"SELECT COUNT(*) FROM (SELECT DISTINCT s FROM p) d", "3"},
        {"SELECT HEX(MIN(s)), HEX(MAX(s)), HEX(MIN(ks)), HEX(MAX(ks)) FROM p", "6109,62,6109,62"},
        {"SELECT COUNT(*) FROM p p1 JOIN p p2 ON p1.s = p2.s", "6"},
        {"SELECT COUNT(*) FROM p p1 JOIN p p2 ON p1.ks = p2.ks", "6"},
        {"SELECT COUNT(*) FROM p p1 JOIN p p2 ON p1.b = p2.b", "4"},
        {"SELECT 'a' COLLATE utf8mb4_bin = 'a ', 'a\\t' COLLATE utf8mb4_bin < 'a', 'a ' COLLATE utf8mb4_bin LIKE 'a',"
         " _binary'a' = 'a ', 'A' COLLATE utf8mb4_bin = 'a', 'a' COLLATE utf8mb4_bin < 'a!'",
         "1,1,0,0,0,1"},
    };
    for (const Case& c : queries) EXPECT_EQ(Rows(c.condition), c.rows) << c.condition;
    // A unique key of a _bin collation refuses a text that differs from one
    // it holds by trailing spaces; a binary string's key takes it.
    EXPECT_EQ(Run("INSERT INTO u VALUES ('a ', 'b')").error, 1062u);
    EXPECT_EQ(Run("INSERT INTO u VALUES ('c', 'a ')").error, 0u);
    EXPECT_EQ(Rows("SELECT HEX(k), HEX(v) FROM u ORDER BY v"), "61,61;63,6120");
    ASSERT_NO_FATAL_FAILURE(Ok("DELETE FROM u WHERE k = 'c'"));
  }
};

TEST_P(PaddedBinCollations, TrailingSpacesDoNotCountButInLikeAndBinaryStrings) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers());
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  ASSERT_NO_FATAL_FAILURE(ExpectAnswers());
}

INSTANTIATE_TEST_SUITE_P(Tables, PaddedBinCollations, testing::Values("", " DATAFILE 'Mem'"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? "Cached" : "Memory";
                         });

}  // namespace
}  // namespace trelun::e2e
