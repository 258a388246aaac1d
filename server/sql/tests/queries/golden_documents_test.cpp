// Golden documents: the statement document of each query, dumped by the
// statement printer, against the dump committed under
// tests/data/query_documents. Run with TRELUN_UPDATE_GOLDEN=1 to write
// them after a deliberate change of the format, and read the difference.
// Every document also dumps the same at another base, and every word of it
// overwritten by a handle far outside leaves the printer within its bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tests/queries/query_fixture.h"
#include "server/sql/tests/support/golden_file.h"

namespace trelun {
namespace {

// Pairs the text to parse with the stem of its golden file, so a renamed case looks for another
// file.
struct GoldenCase {
  const char* name;
  const char* sql;
};

// One statement per edge case of query blocks, set operations, WITH,
// ordering, CONNECT BY and MATCH.
constexpr GoldenCase kCases[] = {
    {"clause_ranges", "SELECT a FROM t WHERE b = 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY a LIMIT 10, 5"},
    {"select_without_from", "SELECT 1"},
    {"select_from_dual", "SELECT 1 + 2 FROM DUAL"},
    {"aliases_and_literals", "SELECT a x, b AS y, 'u' 'v' FROM t"},
    {"alias_after_expression", "SELECT a + b c FROM t"},
    {"heading_as_written", "SELECT  a  +  b FROM t"},
    {"qualified_column", "SELECT t.a, `b` FROM t"},
    {"distinct_and_options", "SELECT SQL_NO_CACHE DISTINCT a, b FROM t"},
    {"aggregate", "SELECT COUNT(*), MAX(a) m FROM t"},
    {"having_without_group", "SELECT a x FROM t HAVING x > 1"},
    {"into_variables", "SELECT a, b INTO @x, @y FROM t"},
    {"for_update_nowait", "SELECT a FROM t FOR UPDATE OF t, u NOWAIT"},
    {"for_update_wait", "SELECT a FROM t FOR UPDATE WAIT 70000"},
    {"for_share", "SELECT a FROM t FOR SHARE"},
    {"into_outfile", "SELECT a INTO OUTFILE 'a.csv' FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' FROM t"},
    {"into_dumpfile", "SELECT a FROM t INTO DUMPFILE 'a.bin'"},
    {"as_of_timestamp", "SELECT a FROM t WHERE a > 1 AS OF TIMESTAMP '2024-03-10 12:30:00'"},
    {"limit_offset", "SELECT a FROM t LIMIT 5 OFFSET 10"},
    {"limit_expressions", "SELECT a FROM t LIMIT ?"},
    {"order_position_desc", "SELECT a, b FROM t ORDER BY 2 DESC"},
    {"order_by_alias", "SELECT a AS x FROM t ORDER BY x"},
    {"order_by_heading", "SELECT a AS x FROM t ORDER BY A"},
    {"order_hidden_item", "SELECT a FROM t ORDER BY a + 1, a ASC"},
    {"group_hidden_items", "SELECT c FROM t GROUP BY a, b"},
    {"group_position", "SELECT a, COUNT(*) FROM t GROUP BY 1"},
    {"paging", "SELECT a FROM t PAGING (PAGENO = 3, PAGESIZE = 10)"},
    {"connect_by", "SELECT id FROM t START WITH id = 1 CONNECT BY PRIOR id = parent_id"},
    {"connect_by_levels", "SELECT id FROM t START WITH id = 1 LEVELS = 3 CONNECT BY parent_id = PRIOR id"},
    {"connect_by_qualified", "SELECT id FROM t START WITH id = 1 CONNECT BY PRIOR t.id = t.pid AND x > 1"},
    {"graph_match", "SELECT x.name FROM g, x MATCH g (NULL) -[LEVEL = 1, 3]-> (x.name = 'a')"},
    {"graph_match_backward", "SELECT * FROM g MATCH g (NULL) <-[NULL]- (NULL)"},
    {"union_all", "SELECT a FROM t UNION ALL SELECT a FROM u"},
    {"union_minus", "SELECT a FROM t UNION SELECT b FROM u MINUS SELECT c FROM v"},
    {"intersect_except", "SELECT a FROM t INTERSECT SELECT b FROM u EXCEPT SELECT c FROM v"},
    {"trailing_order_parenthesised", "(SELECT a FROM t) UNION (SELECT b FROM u) ORDER BY 1 LIMIT 5"},
    {"trailing_order_plain", "SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 LIMIT 5"},
    {"operands_with_own_limits", "(SELECT a FROM t ORDER BY a LIMIT 2) UNION (SELECT b FROM u LIMIT 3)"},
    {"with_recursive",
     "WITH RECURSIVE r (n) AS (SELECT 1 FROM DUAL UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r"},
    {"with_two_items", "WITH a AS (SELECT 1), RECURSIVE b AS (SELECT 1 UNION SELECT 2 FROM b) SELECT * FROM a, b"},
    {"in_subquery", "SELECT a FROM t WHERE a IN (SELECT b FROM u)"},
    {"exists_subquery", "SELECT a FROM t WHERE EXISTS (SELECT b FROM u WHERE u.b = t.a)"},
    {"scalar_subquery", "SELECT (SELECT MAX(b) FROM u) FROM t"},
    {"derived_table", "SELECT d.x FROM (SELECT a AS x FROM t) d"},
    {"derived_with", "SELECT * FROM (WITH c AS (SELECT 1) SELECT * FROM c) d"},
    {"joins", "SELECT t.a FROM t LEFT JOIN u ON t.a = u.a JOIN v ON v.b = u.b WHERE t.c = 1"},
    {"index_hints", "SELECT a FROM t FORCE INDEX (i1) WHERE a = 1"},
    {"insert_rows", "INSERT INTO t VALUES (1,2),(3,4),(5,6)"},
    {"insert_modifiers", "INSERT LOW_PRIORITY IGNORE INTO t VALUES (1)"},
    {"insert_columns_json", "INSERT INTO db1.t (a, `b`, $JSON) VALUES (1, 'x', '{}'), (2, 'y', '[]')"},
    {"insert_empty_rows", "INSERT INTO t () VALUES (), ()"},
    {"insert_select", "INSERT INTO t SELECT a, b FROM s"},
    {"insert_union", "INSERT INTO t (x) SELECT a FROM u UNION SELECT b FROM v"},
    {"insert_set", "INSERT INTO t SET a = 1, t.b = IF(c = 1, 2, 3)"},
    {"insert_duplicate_update", "INSERT INTO t (a, b) VALUES (1, 2), (3, 4) ON DUPLICATE KEY UPDATE b = b + 1, a = 0"},
    {"replace_rows", "REPLACE INTO t (a) VALUES (1), (2)"},
    {"replace_set", "REPLACE DELAYED node SET a = (SELECT 1)"},
    {"update_join", "UPDATE t1 JOIN t2 ON t1.id = t2.id SET t1.a = t2.b WHERE t2.c > 0"},
    {"update_order_limit", "UPDATE t SET a = 1, a = a + 1 ORDER BY b LIMIT 10"},
    {"update_json_document", "UPDATE t SET $.a.b = 5, $ = '{}'"},
    {"update_outer_join", "UPDATE t1 LEFT JOIN t2 ON t1.id = t2.id SET t2.x = 1"},
    {"delete_targets", "DELETE t1, t2.* FROM t1 JOIN t2 ON t1.id = t2.id WHERE t1.a = 1"},
    {"delete_by_alias", "DELETE b FROM t1 a JOIN t1 b ON a.id = b.pid"},
    {"delete_one_table", "DELETE QUICK FROM db1.t WHERE a = 1 ORDER BY a LIMIT 2"},
    {"delete_graph", "DELETE RELATION FROM g MATCH g (NULL) <-[NULL]- (NULL) WHERE a = 1"},
    {"update_graph", "UPDATE NODE FROM g SET a = 1 WHERE id = 1"},
};

// The case clause_ranges, for example, maps to query_documents/clause_ranges.txt under the data
// directory, which the build must define as a string literal.
std::string GoldenPath(const char* name) {
  return std::string(TRELUN_TEST_DATA_DIR) + "/query_documents/" + name + ".txt";
}

// Pins the process to UTC for each test and puts the earlier zone back afterwards. Without this,
// the dump of the AS OF TIMESTAMP case would depend on the machine that runs it.
class GoldenDocumentsTest : public testing::QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    const char* zone = std::getenv("TZ");
    // The text is copied because the pointer from getenv may no longer be valid after setenv. The
    // flag beside it tells an unset variable from one set to an empty string, which the copy alone
    // cannot.
    savedZone_ = zone == nullptr ? "" : zone;
    hadZone_ = zone != nullptr;
    setenv("TZ", "UTC", 1);  // AS OF TIMESTAMP reads local time
    // Makes the C library take up the changed TZ now; changing the variable alone does not promise
    // that every local time conversion notices it.
    tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", savedZone_.c_str(), 1);
    } else {
      // A variable that was absent is removed again, since an empty TZ can select UTC where an
      // absent one selects the system's zone.
      unsetenv("TZ");
    }
    tzset();
  }

  std::string savedZone_;
  bool hadZone_ = false;
};

// Parses each statement, prints its document and compares the text with the committed dump. A
// parse or print failure ends the whole loop, so the cases after it are not checked in that run.
TEST_F(GoldenDocumentsTest, EachQueryDumpsAsCommitted) {
  for (const GoldenCase& c : kCases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql << " word " << parser_.errorWord;
    std::string dump;
    ASSERT_EQ(StatementPrinter::Print(Document(), dump), kOk) << c.sql << "\n" << dump;
    // The statement goes in front as a "-- " line and is compared too, so editing the SQL of a
    // case changes its golden text even when the document stays the same.
    testing::ExpectGoldenFile(GoldenPath(c.name), "-- " + std::string(c.sql) + "\n" + dump);
  }
}

// Prints each document where the parser left it and again from a moved copy. The texts can only
// agree if the printer resolves handles from the start of the span it is given and prints no
// addresses.
TEST_F(GoldenDocumentsTest, ADocumentDumpsTheSameAtAnotherBase) {
  for (const GoldenCase& c : kCases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    std::string here;
    ASSERT_EQ(StatementPrinter::Print(Document(), here), kOk);
    const std::span<const uint8_t> doc = Document();
    // The offset 4099 is 4096 + 3, so the copy also starts off a four-byte boundary. The bytes
    // before it hold 0xA5 rather than zero, so a read that strays in front of the document does
    // not find harmless zeros.
    std::vector<uint8_t> elsewhere(doc.size() + 4099, 0xA5);
    std::memcpy(elsewhere.data() + 4099, doc.data(), doc.size());
    std::string there;
    ASSERT_EQ(StatementPrinter::Print(std::span<const uint8_t>(elsewhere).subspan(4099), there), kOk);
    EXPECT_EQ(here, there) << c.name;
  }
}

// Each word of a document, in turn, becomes a handle past its end: the dump
// either never reads it as a handle or refuses it, and reads nothing outside
// the exact-size copy (the sanitizers watch).
TEST_F(GoldenDocumentsTest, CorruptedHandlesAreRefused) {
  // The numbers are positions in kCases counted from zero: 0 is clause_ranges, 35
  // trailing_order_plain, 27 connect_by_levels, 42 derived_table, 46 insert_rows, 53
  // insert_duplicate_update and 57 update_order_limit. A case inserted earlier in the table shifts
  // them and silently changes which statements are damaged, so new cases belong at the end.
  for (const char* sql : {kCases[0].sql, kCases[35].sql, kCases[27].sql, kCases[42].sql, kCases[46].sql, kCases[53].sql, kCases[57].sql}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    const std::span<const uint8_t> doc = Document();
    // An undamaged copy of exactly the document's size. Each round starts from it, so just one
    // word is wrong at a time and damage does not build up.
    const std::vector<uint8_t> good(doc.begin(), doc.end());
    int refused = 0;
    // Moves by one byte, not by four, so handles at any alignment are hit, along with words that
    // straddle two fields. A document of 400 bytes gives 397 rounds. Adding 4 on the left keeps
    // the test right for sizes below 4, where size() - 4 would wrap around.
    for (size_t at = 0; at + 4 <= good.size(); ++at) {
      std::vector<uint8_t> damaged = good;
      // Lies 4096 bytes past the end: for a document of 400 bytes the handle is 4496, which no
      // bounds check against the size can accept.
      const uint32_t outside = static_cast<uint32_t>(good.size()) + 0x1000;
      // Copied as bytes because the position is often not aligned for a 32-bit store.
      std::memcpy(damaged.data() + at, &outside, 4);
      std::string out;
      const int32_t rc = StatementPrinter::Print(damaged, out);
      // Other results are let through, because the overwritten bytes may be a plain number that
      // prints as another value. A refusal, though, must also leave its mark in the text printed
      // so far.
      if (rc == kInvalidData) ++refused;
      if (rc == kInvalidData) {
        EXPECT_NE(out.find("! refused"), std::string::npos);
      }
    }
    // Guards against an empty pass: if the printer never treated the damaged words as handles, the
    // loop would check nothing. More than ten refusals are required for each statement.
    EXPECT_GT(refused, 10) << sql;
  }
}

}  // namespace
}  // namespace trelun
