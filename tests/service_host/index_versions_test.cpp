// Reads through cached indexes while an older snapshot keeps the keys an
// UPDATE replaced: the rows under a changed key column stand in the index
// under their old and their new key, and each reader must meet each row
// once, under the key of the version it sees. Every read through an index
// is checked against the same condition written so that no index serves
// it, in the session that updated and in one whose transaction began first
// (so a range that skips the checks its keys decide, and a unique key's
// lookup that stops at its row, are checked too).
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class IndexVersions : public ClientStatements {};

TEST_F(IndexVersions, EachReaderMeetsEachRowOnceUnderTheKeyOfTheVersionItSees) {
  ASSERT_EQ(Run("CREATE TABLE v (id INT PRIMARY KEY, a INT, e VARCHAR(20), KEY ka (a), KEY ke (e), "
                "KEY kp (e(2)), KEY kae (a, e))")
                .error,
            0u);
  std::string rows;
  for (int id = 1; id <= 1500; ++id) {
    rows += (rows.empty() ? "" : ",") + std::string("(") + std::to_string(id) + "," + std::to_string(id % 50) +
            ",'w" + std::to_string(id % 70) + "')";
  }
  ASSERT_EQ(Run("INSERT INTO v VALUES " + rows).error, 0u);
  // A table whose primary key the changes move.
  ASSERT_EQ(Run("CREATE TABLE w (id INT PRIMARY KEY, a INT)").error, 0u);
  std::string keyed;
  for (int id = 1; id <= 300; ++id) keyed += (keyed.empty() ? "(" : ",(") + std::to_string(id) + "," + std::to_string(id * 3) + ")";
  ASSERT_EQ(Run("INSERT INTO w VALUES " + keyed).error, 0u);
  // The older reader's transaction begins, and reads, before the changes.
  MYSQL* older = OtherClient();
  ASSERT_NE(older, nullptr);
  ASSERT_EQ(Run(older, "START TRANSACTION").error, 0u);
  ASSERT_EQ(Run(older, "SELECT COUNT(*) FROM v").error, 0u);
  for (const char* change : {"UPDATE v SET a = a + 100 WHERE id % 7 = 0", "UPDATE v SET e = CONCAT('x', e) WHERE id % 11 = 0",
                             "UPDATE v SET a = 0, e = 'w1' WHERE id BETWEEN 600 AND 640",
                             "UPDATE v SET e = UPPER(e) WHERE id % 13 = 0",
                             "UPDATE w SET id = id + 5000 WHERE id % 17 = 0"}) {
    const ClientReply reply = Run(change);
    ASSERT_EQ(reply.error, 0u) << change << ": " << reply.message;
  }
  struct Pair {
    const char* indexed;
    const char* scanned;
  };
  const Pair pairs[] = {
      {"SELECT id FROM v FORCE INDEX (ka) WHERE a > 0 ORDER BY id", "SELECT id FROM v WHERE a + 0 > 0 ORDER BY id"},
      {"SELECT id FROM v FORCE INDEX (ka) WHERE a = 7", "SELECT id FROM v WHERE a + 0 = 7 ORDER BY id"},
      {"SELECT id FROM v FORCE INDEX (ka) WHERE a BETWEEN 100 AND 120 ORDER BY id",
       "SELECT id FROM v WHERE a + 0 BETWEEN 100 AND 120 ORDER BY id"},
      {"SELECT id FROM v FORCE INDEX (ke) WHERE e = 'w3' ORDER BY id", "SELECT id FROM v WHERE CONCAT(e) = 'w3' ORDER BY id"},
      {"SELECT id FROM v FORCE INDEX (ke) WHERE e >= 'x' ORDER BY id", "SELECT id FROM v WHERE CONCAT(e) >= 'x' ORDER BY id"},
      {"SELECT id FROM v FORCE INDEX (kp) WHERE e LIKE 'xw%' ORDER BY id",
       "SELECT id FROM v WHERE CONCAT(e) LIKE 'xw%' ORDER BY id"},
      {"SELECT id FROM v FORCE INDEX (kae) WHERE a = 0 AND e = 'w1' ORDER BY id",
       "SELECT id FROM v WHERE a + 0 = 0 AND CONCAT(e) = 'w1' ORDER BY id"},
      // w's primary key moved: a range, or one key, finds a row only
      // under the key of the version the reader sees.
      {"SELECT id, a FROM w WHERE id BETWEEN 5000 AND 5400 ORDER BY id",
       "SELECT id, a FROM w WHERE id + 0 BETWEEN 5000 AND 5400 ORDER BY id"},
      {"SELECT id, a FROM w WHERE id BETWEEN 10 AND 40", "SELECT id, a FROM w WHERE id + 0 BETWEEN 10 AND 40 ORDER BY id"},
      {"SELECT id, a FROM w WHERE id = 34", "SELECT id, a FROM w WHERE id + 0 = 34"},
      {"SELECT id, a FROM w WHERE id = 5034", "SELECT id, a FROM w WHERE id + 0 = 5034"},
      {"SELECT id FROM w WHERE id IN (17, 33, 5017, 5033)", "SELECT id FROM w WHERE id + 0 IN (17, 33, 5017, 5033) ORDER BY id"},
      {"SELECT COUNT(*), COUNT(DISTINCT id) FROM v FORCE INDEX (ka) WHERE a >= 0",
       "SELECT COUNT(*), COUNT(DISTINCT id) FROM v WHERE a + 0 >= 0"},
  };
  for (MYSQL* reader : {client_, older}) {
    SCOPED_TRACE(reader == older ? "the older snapshot" : "the updating session");
    for (const Pair& pair : pairs) {
      const ClientReply indexed = Run(reader, pair.indexed);
      const ClientReply scanned = Run(reader, pair.scanned);
      ASSERT_EQ(indexed.error, 0u) << pair.indexed << ": " << indexed.message;
      ASSERT_EQ(scanned.error, 0u) << pair.scanned << ": " << scanned.message;
      EXPECT_EQ(Answer(indexed), Answer(scanned)) << pair.indexed;
    }
  }
  // Both see every row once.
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM v FORCE INDEX (ka) WHERE a >= 0")), "1500");
  EXPECT_EQ(Answer(Run(older, "SELECT COUNT(*) FROM v FORCE INDEX (ke) WHERE e > ''")), "1500");
  ASSERT_EQ(Run(older, "COMMIT").error, 0u);
}

}  // namespace
}  // namespace trelun::e2e
