// USING and NATURAL joins as MySQL shows them to a client: the columns the
// join makes equal appear once under their plain name (the left side's, or
// a RIGHT JOIN's right side's), in a star and wherever the name is written
// unqualified, while each table's own copy stays reachable by its table's
// name. Joins on ON keep both copies, and an unqualified name of them is
// ambiguous.
#include <gtest/gtest.h>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class JoinColumns : public ClientStatements {};

TEST_F(JoinColumns, UsingAndNaturalShowTheMergedColumnsOnce) {
  for (const char* statement :
       {"CREATE TABLE a (id INT PRIMARY KEY, v VARCHAR(10))", "CREATE TABLE b (id INT PRIMARY KEY, w VARCHAR(10))",
        "CREATE TABLE c (id INT, x INT)", "INSERT INTO a VALUES (1, 'a'), (2, 'b')",
        "INSERT INTO b VALUES (1, 'x'), (3, 'y')", "INSERT INTO c VALUES (1, 10), (3, 30)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  struct Case {
    const char* query;
    const char* answer;
  };
  const Case cases[] = {
      {"SELECT * FROM a JOIN b USING (id)", "1|a|x"},
      {"SELECT * FROM a NATURAL JOIN b", "1|a|x"},
      {"SELECT id FROM a JOIN b USING (id)", "1"},
      {"SELECT * FROM a LEFT JOIN b USING (id) ORDER BY id", "1|a|x;2|b|NULL"},
      {"SELECT * FROM a NATURAL LEFT JOIN b ORDER BY id", "1|a|x;2|b|NULL"},
      // A RIGHT JOIN's merged column is the right side's: its row 3 has no partner.
      {"SELECT id, v, w FROM a RIGHT JOIN b USING (id) ORDER BY id", "1|a|x;3|NULL|y"},
      {"SELECT * FROM a JOIN b USING (id) JOIN c USING (id)", "1|a|x|10"},
      {"SELECT id, a.id, b.id FROM a JOIN b USING (id)", "1|1|1"},
      {"SELECT id, b.id FROM a LEFT JOIN b USING (id) ORDER BY id", "1|1;2|NULL"},
      {"SELECT b.* FROM a JOIN b USING (id)", "1|x"},
      {"SELECT COUNT(*) FROM a JOIN b USING (id) WHERE id > 0", "1"},
      {"SELECT * FROM (SELECT id, v FROM a) d JOIN b USING (id)", "1|a|x"},
      {"SELECT id FROM a JOIN b USING (id) GROUP BY id HAVING id = 1", "1"},
      // ON keeps both copies; the plain name is ambiguous.
      {"SELECT * FROM a JOIN b ON a.id = b.id", "1|a|1|x"},
      {"SELECT id FROM a JOIN b ON a.id = b.id", "error 1052"},
      {"SELECT * FROM a JOIN b USING (nosuch)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ClientReply reply = Run(c.query);
    if (c.answer == nullptr) {
      EXPECT_NE(reply.error, 0u);
      continue;
    }
    EXPECT_EQ(Answer(reply), c.answer) << reply.message;
  }
  // The star's headings name each column once.
  const ClientReply star = Run("SELECT * FROM a JOIN b USING (id)");
  EXPECT_EQ(star.columns, (std::vector<std::string>{"id", "v", "w"}));
}

}  // namespace
}  // namespace trelun::e2e
