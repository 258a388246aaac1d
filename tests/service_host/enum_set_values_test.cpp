// ENUM and SET columns as a stock client library reads them, against both
// services of a new instance: their values come back as the texts of their
// members in every result (plain, grouped, derived, through a view, in the
// binary rows of a prepared statement), described as MySQL describes such
// columns; string functions and comparisons with text read the members,
// arithmetic reads the number; ORDER BY sorts by the number and MIN and MAX
// by the text; values stored into other columns and user variables go by
// their names.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class EnumSetValues : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "CREATE TABLE o (id INT PRIMARY KEY, status ENUM('new','paid','void') DEFAULT 'new', "
             "tags SET('a','b','c'))",
             // 0 is the ENUM's error value, ''.
             "INSERT INTO o VALUES (1, 'paid', 'a,c'), (2, 'new', ''), (3, DEFAULT, NULL), (4, 'VOID', 'b'), "
             "(5, 0, 'c,a')",
             "CREATE TABLE z (id INT PRIMARY KEY, e ENUM('zeta','alpha','mid') NOT NULL)",
             "INSERT INTO z VALUES (1, 'zeta'), (2, 'alpha'), (3, 'mid')",
         }) {
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }
};

TEST_F(EnumSetValues, ResultsShowTheMembersTexts) {
  CheckAnswers(client_, {
      {"SELECT status, tags FROM o WHERE id < 3 ORDER BY id", "paid|a,c,new|", 0},
      {"SELECT * FROM o WHERE id = 4", "4|void|b", 0},
      {"SELECT status, tags FROM o WHERE id = 3", "new|NULL", 0},
      {"SELECT CONCAT('[', status, ']'), status + 0 FROM o WHERE id = 5", "[]|0", 0},
      {"SELECT status, COUNT(*) FROM o GROUP BY status ORDER BY status", "|1,new|2,paid|1,void|1", 0},
      {"SELECT DISTINCT tags FROM o WHERE tags IS NOT NULL ORDER BY tags", ",b,a,c", 0},
      {"SELECT d.status, d.tags FROM (SELECT id, status, tags FROM o) d WHERE d.id IN (1, 4) ORDER BY d.id",
       "paid|a,c,void|b", 0},
      {"SELECT s FROM (SELECT status AS s FROM o WHERE id = 4 UNION SELECT 'x') d ORDER BY s", "void,x", 0},
      {"SELECT (SELECT status FROM o WHERE id = 1)", "paid", 0},
      {"CREATE VIEW v AS SELECT id, status, tags FROM o", "", 0},
      {"SELECT status, tags FROM v WHERE id = 1", "paid|a,c", 0},
      {"SELECT GROUP_CONCAT(status ORDER BY id SEPARATOR ' ') FROM o WHERE id < 5", "paid new new void", 0},
      // A user variable keeps the text.
      {"SELECT @w := tags FROM o WHERE id = 1", "a,c", 0},
      {"SELECT status INTO @s FROM o WHERE id = 4", "", 0},
      {"SELECT @w, @s, CONCAT(@s, '!')", "a,c|void|void!", 0},
  });
}

TEST_F(EnumSetValues, StringContextsReadTextAndNumericContextsTheNumber) {
  CheckAnswers(client_, {
      {"SELECT CONCAT(status, '-', tags), LENGTH(status), UPPER(tags), CAST(status AS CHAR) FROM o WHERE id = 1",
       "paid-a,c|4|A,C|paid", 0},
      {"SELECT id FROM o WHERE status LIKE 'p%'", "1", 0},
      {"SELECT id FROM o WHERE tags LIKE '%c' ORDER BY id", "1,5", 0},
      {"SELECT status + 0, tags + 0 FROM o WHERE id = 1", "2|5", 0},
      {"SELECT SUM(status), SUM(tags) FROM o", "7|12", 0},
      {"SELECT id FROM o WHERE status = 'PAID'", "1", 0},
      {"SELECT id FROM o WHERE status = 2", "1", 0},
      {"SELECT id FROM o WHERE status > 'new' ORDER BY id", "1,4", 0},
      {"SELECT id FROM o WHERE 'o' > status ORDER BY id", "2,3,5", 0},
      {"SELECT id FROM o WHERE status IN ('new', 'void') ORDER BY id", "2,3,4", 0},
      {"SELECT id FROM o WHERE tags = 'a,c' ORDER BY id", "1,5", 0},
      {"SELECT IF(status = 'paid', status, tags) FROM o WHERE id IN (1, 4) ORDER BY id", "paid,b", 0},
  });
}

TEST_F(EnumSetValues, OrderByTakesTheNumberAndMinMaxTheText) {
  CheckAnswers(client_, {
      {"SELECT e FROM z ORDER BY e", "zeta,alpha,mid", 0},
      {"SELECT e FROM z ORDER BY e DESC", "mid,alpha,zeta", 0},
      {"SELECT e FROM z ORDER BY CAST(e AS CHAR)", "alpha,mid,zeta", 0},
      {"SELECT MIN(e), MAX(e) FROM z", "alpha|zeta", 0},
      {"SELECT MIN(tags), MAX(tags) FROM o", "|b", 0},
  });
}

TEST_F(EnumSetValues, StoredValuesGoByTheirNames) {
  CheckAnswers(client_, {
      {"CREATE TABLE copy (id INT PRIMARY KEY, status ENUM('void','paid','new'), label VARCHAR(10), "
       "tags SET('c','b','a'))", "", 0},
      {"INSERT INTO copy SELECT id, status, status, tags FROM o WHERE id IN (1, 4)", "", 0},
      {"SELECT status, status + 0, label, tags, tags + 0 FROM copy ORDER BY id", "paid|2|paid|c,a|5,void|1|void|b|2",
       0},
      // A number is the SET's member mask.
      {"INSERT INTO o VALUES (6, 'new', 6)", "", 0},
      {"SELECT tags FROM o WHERE id = 6", "b,c", 0},
      {"UPDATE o SET tags = tags, status = status WHERE id = 1", "", 0},
      {"SELECT status, tags FROM o WHERE id = 1", "paid|a,c", 0},
  });
}

// What a column does with a value that is no member, and with none at
// all, as MariaDB does it: strict mode refuses a non-member with 1265;
// otherwise an ENUM keeps its empty error value and a SET its known
// members, with the warning. A NOT NULL ENUM left out takes its first
// member in every mode; a NULL given to one outside strict mode does too,
// and a SET takes no member.
TEST_F(EnumSetValues, ValuesThatAreNoMemberAreRefusedOrKeptAsMySqlKeepsThem) {
  CheckAnswers(client_, {
      {"CREATE TABLE m (id INT PRIMARY KEY, e ENUM('x','y'), s SET('a','b'), n ENUM('p','q') NOT NULL, "
       "t SET('a','b') NOT NULL DEFAULT '')", "", 0},
      {"SET sql_mode = 'STRICT_TRANS_TABLES'", "", 0},
      {"INSERT INTO m (id, e) VALUES (1, 'zz')", nullptr, 1265},
      {"INSERT INTO m (id, e) VALUES (1, 3)", nullptr, 1265},
      {"INSERT INTO m (id, s) VALUES (1, 'a,zz')", nullptr, 1265},
      {"INSERT INTO m (id) VALUES (1)", "", 0},
      {"SELECT e, n, n + 0, t FROM m", "NULL|p|1|", 0},
      {"UPDATE m SET e = 'nope' WHERE id = 1", nullptr, 1265},
      {"INSERT IGNORE INTO m (id, e, s) VALUES (2, 'zz', 'b,zz')", "", 0},
      {"SHOW WARNINGS", "Warning|1265|Data truncated for column 'e' at row 1,"
                        "Warning|1265|Data truncated for column 's' at row 1", 0},
      {"SET sql_mode = ''", "", 0},
      {"INSERT INTO m (id, e, s) VALUES (3, 'zz', 'a,zz,b'), (4, 7, 'b')", "", 0},
      {"INSERT INTO m VALUES (5, 'y', 'a', NULL, NULL), (6, 'x', 'b', 'q', 'a')", "", 0},
      {"UPDATE m SET e = 'nope', n = NULL, t = NULL WHERE id = 6", "", 0},
      {"SELECT id, CONCAT('[', e, ']'), e + 0, s, n, t + 0 FROM m ORDER BY id",
       "1|NULL|NULL|NULL|p|0,2|[]|0|b|p|0,3|[]|0|a,b|p|0,4|[]|0|b|p|0,5|[y]|2|a|p|0,6|[]|0|b|p|0", 0},
  });
}

TEST_F(EnumSetValues, ColumnsAreDescribedAsMySqlDescribesThem) {
  ASSERT_EQ(mysql_query(client_, "SELECT status, tags, id FROM o WHERE id = 1"), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  const MYSQL_FIELD* status = mysql_fetch_field_direct(result, 0);
  const MYSQL_FIELD* tags = mysql_fetch_field_direct(result, 1);
  const unsigned long bytes = status->charsetnr == 33 ? 3 : 4;
  EXPECT_EQ(status->type, MYSQL_TYPE_STRING);
  EXPECT_NE(status->flags & ENUM_FLAG, 0u);
  EXPECT_EQ(status->length, 4 * bytes);  // "paid", "void"
  EXPECT_EQ(tags->type, MYSQL_TYPE_STRING);
  EXPECT_NE(tags->flags & SET_FLAG, 0u);
  EXPECT_EQ(tags->length, 5 * bytes);  // "a,b,c"
  EXPECT_EQ(mysql_fetch_field_direct(result, 2)->flags & (ENUM_FLAG | SET_FLAG), 0u);
  mysql_free_result(result);
}

// Binary rows carry the same texts as length-encoded strings.
TEST_F(EnumSetValues, PreparedStatementsReadTheSameTexts) {
  struct Case {
    const char* statement;
    std::vector<std::string> row;
  };
  const Case cases[] = {
      {"SELECT status, tags, status + 0 FROM o WHERE id = 1", {"paid", "a,c", "2"}},
      {"SELECT MIN(e), MAX(e) FROM z", {"alpha", "zeta"}},
      {"SELECT d.tags FROM (SELECT tags FROM o WHERE id = 4) d", {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    MYSQL_STMT* statement = mysql_stmt_init(client_);
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(mysql_stmt_prepare(statement, c.statement, static_cast<unsigned long>(std::strlen(c.statement))), 0)
        << mysql_stmt_error(statement);
    ASSERT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
    const size_t columns = c.row.size();
    ASSERT_EQ(mysql_stmt_field_count(statement), columns);
    std::vector<MYSQL_BIND> binds(columns);
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(64));
    std::vector<unsigned long> lengths(columns);
    for (size_t k = 0; k < columns; ++k) {
      std::memset(&binds[k], 0, sizeof binds[k]);
      binds[k].buffer_type = MYSQL_TYPE_STRING;
      binds[k].buffer = buffers[k].data();
      binds[k].buffer_length = static_cast<unsigned long>(buffers[k].size());
      binds[k].length = &lengths[k];
    }
    ASSERT_EQ(mysql_stmt_bind_result(statement, binds.data()), 0) << mysql_stmt_error(statement);
    ASSERT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
    for (size_t k = 0; k < columns; ++k) EXPECT_EQ(std::string(buffers[k].data(), lengths[k]), c.row[k]) << k;
    EXPECT_EQ(mysql_stmt_fetch(statement), MYSQL_NO_DATA);
    mysql_stmt_close(statement);
  }
}

}  // namespace
}  // namespace trelun::e2e
