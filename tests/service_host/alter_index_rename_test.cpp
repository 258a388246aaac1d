// ALTER INDEX … RENAME TO as a client sends it, beside ALTER TABLE …
// RENAME INDEX: the key keeps its rows, its unique rule, its visibility and
// what it is made of (columns, prefix lengths, a JSON path), under a name
// of up to 64 characters that a restart and a kill of both services find
// again; a name in use, a key or table that is not there, and malformed
// statements are refused with the table unchanged.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kDuplicateKey = 1062;

class AlterIndexRename : public ClientStatements {
 protected:
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
  // Every key part of t as "name:column:prefix:visible", in SHOW INDEX's order.
  std::string Keys() {
    const ClientReply reply = Run("SELECT Key_name, Column_name, Sub_part, Visible FROM V$INDEXES WHERE Table = 't'");
    EXPECT_EQ(reply.error, 0u) << reply.message;
    std::string keys;
    for (const auto& row : reply.rows) {
      if (row.size() < 4) continue;
      keys += (keys.empty() ? "" : ";") + row[0] + ":" + row[1] + ":" + row[2] + ":" + row[3];
    }
    return keys;
  }
  void Reconnect() {
    ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
    ASSERT_EQ(Run("USE shop").error, 0u);
  }
};

// t (id, k, v) with 200 rows, a plain key on k, a unique key on v with a
// prefix, an invisible key: each renamed by both statements, the names
// read back after a clean restart and after a kill of both services.
TEST_F(AlterIndexRename, AKeyRenamedEitherWayKeepsItsRowsAndWhatItIsMadeOf) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, k INT, v VARCHAR(20), KEY kk (k), UNIQUE KEY uv (v(8)), "
     "KEY kh (k, id))");
  Ok("ALTER TABLE t ALTER INDEX kh INVISIBLE");
  for (int first = 1; first <= 200; first += 100) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int id = first; id < first + 100; ++id) {
      insert += (id > first ? ", (" : "(") + std::to_string(id) + ", " + std::to_string(id % 7) + ", 'v" +
                std::to_string(id) + "')";
    }
    ASSERT_NO_FATAL_FAILURE(Ok(insert));
  }
  const std::string long_k(40, 'k');
  const std::string long_u = "u" + std::string(59, 'x');
  struct Step {
    std::string statement;
    std::string keys;  // SHOW INDEX afterwards
  } const steps[] = {
      {"ALTER INDEX kk RENAME TO k2 ON TABLE t",
       "PRIMARY:id:NULL:YES;uv:v:8:YES;k2:k:NULL:YES;kh:k:NULL:NO;kh:id:NULL:NO"},
      {"ALTER INDEX K2 RENAME TO k3 ON shop.t",
       "PRIMARY:id:NULL:YES;uv:v:8:YES;k3:k:NULL:YES;kh:k:NULL:NO;kh:id:NULL:NO"},
      {"ALTER INDEX k3 RENAME TO " + long_k,
       "PRIMARY:id:NULL:YES;uv:v:8:YES;" + long_k + ":k:NULL:YES;kh:k:NULL:NO;kh:id:NULL:NO"},
      {"ALTER INDEX uv RENAME TO " + long_u + " ON OBJECT t",
       "PRIMARY:id:NULL:YES;" + long_u + ":v:8:YES;" + long_k + ":k:NULL:YES;kh:k:NULL:NO;kh:id:NULL:NO"},
      {"ALTER TABLE t RENAME INDEX kh TO hidden_key_on_k_and_id_longer_than_32",
       "PRIMARY:id:NULL:YES;" + long_u + ":v:8:YES;" + long_k +
           ":k:NULL:YES;hidden_key_on_k_and_id_longer_than_32:k:NULL:NO;hidden_key_on_k_and_id_longer_than_32:id:"
           "NULL:NO"},
      {"ALTER INDEX " + long_u + " RENAME TO uv2 ON t",
       "PRIMARY:id:NULL:YES;uv2:v:8:YES;" + long_k +
           ":k:NULL:YES;hidden_key_on_k_and_id_longer_than_32:k:NULL:NO;hidden_key_on_k_and_id_longer_than_32:id:"
           "NULL:NO"},
  };
  auto expect_rows = [&](const std::string& plain, const std::string& unique) {
    for (int k = 0; k < 7; k += 3) {
      const std::string where = " WHERE k = " + std::to_string(k) + " ORDER BY id";
      EXPECT_EQ(Rows("SELECT id FROM t FORCE INDEX (`" + plain + "`)" + where), Rows("SELECT id FROM t" + where));
    }
    EXPECT_EQ(Rows("SELECT id FROM t FORCE INDEX (`" + unique + "`) WHERE v = 'v77'"), "77");
    EXPECT_EQ(Run("INSERT INTO t VALUES (1000, 1, 'v77')").error, kDuplicateKey);
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.statement);
    ASSERT_NO_FATAL_FAILURE(Ok(step.statement));
    EXPECT_EQ(Keys(), step.keys);
  }
  const std::string keys = steps[std::size(steps) - 1].keys;
  expect_rows(long_k, "uv2");
  // The invisible key is still kept by row changes: made visible after the
  // restart below, it finds the row added now.
  ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t VALUES (201, 1, 'v201')"));

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Keys(), keys);
  expect_rows(long_k, "uv2");
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER INDEX hidden_key_on_k_and_id_longer_than_32 RENAME TO kh ON t"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ALTER INDEX kh VISIBLE"));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t FORCE INDEX (kh) WHERE k >= 0"), "201");

  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(Reconnect());
  EXPECT_EQ(Keys(), "PRIMARY:id:NULL:YES;uv2:v:8:YES;" + long_k + ":k:NULL:YES;kh:k:NULL:YES;kh:id:NULL:YES");
  expect_rows(long_k, "uv2");
}

TEST_F(AlterIndexRename, WhatIsNoRenameOfAKeyIsRefusedAndChangesNothing) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, KEY ka (a), KEY kb (b))");
  Ok("CREATE TABLE other (a INT, KEY ko (a))");
  Ok("INSERT INTO t VALUES (1, 1, 1), (2, 2, 2)");
  const std::string keys = Keys();
  const std::string shown = CreateText();
  const std::vector<Refusal> refusals = {
      {"ALTER INDEX nosuch RENAME TO x ON t", 1176, "nosuch"},
      {"ALTER INDEX nosuch RENAME TO x", 1176, "nosuch"},
      {"ALTER INDEX ko RENAME TO x ON t", 1176, "ko"},
      {"ALTER INDEX ka RENAME TO x ON nosuch", 1146, "nosuch"},
      {"ALTER INDEX ka RENAME TO KB ON t", 1061, ""},
      {"ALTER INDEX ka RENAME TO kb", 1061, ""},
      {"ALTER INDEX ka RENAME TO x" + std::string(64, 'y'), 1059, "is too long"},  // 65 characters
      {"ALTER INDEX ka RENAME kz ON t", 1064, ""},
      {"ALTER INDEX ka RENAME TO", 1064, ""},
      {"ALTER INDEX ka RENAME TO kz ON", 1064, ""},
      {"ALTER INDEX ka RENAME TO kz ON t junk", 1064, ""},
      {"ALTER INDEX ka RENAME TO kz t", 1064, ""},
  };
  ExpectRefusals(refusals, [&] { return Keys(); });
  EXPECT_EQ(CreateText(), shown);
  // The other table's key of a name t does not use is its own.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER INDEX ko RENAME TO ka2 ON other"));
  EXPECT_EQ(Keys(), keys);
}

// A key on a JSON path of the table's document column, renamed beyond the
// key record's 32-byte name field both ways: the path, the unique rule
// and the rows' keys stay, also after a kill of both services.
TEST_F(AlterIndexRename, AKeyOnAJsonPathTakesALongNameAndKeepsItsPath) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, UNIQUE KEY tag ($."tag" (VARCHAR)), KEY num ($."n" (INT))))");
  for (int id = 1; id <= 20; ++id) {
    const std::string document = R"({"tag":"v)" + std::to_string(id) + R"(","n":)" + std::to_string(id % 4) + "}";
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t (id, $JSON) VALUES (" + std::to_string(id) + ", '" + document + "')"));
  }
  const std::string long_tag = "tag_key_of_the_document_with_a_name_of_50_letters";
  const std::string long_num(60, 'n');
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t RENAME INDEX tag TO " + long_tag));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER INDEX num RENAME TO " + long_num + " ON t"));
  const std::string keys = "PRIMARY:id:NULL:YES;" + long_tag + R"(:$."tag":NULL:YES;)" + long_num +
                           R"(:$."n"(NUMBER):NULL:YES)";
  EXPECT_EQ(Keys(), keys);
  const std::string text = CreateText();
  EXPECT_NE(text.find("UNIQUE KEY `" + long_tag + R"(` ($."tag"))"), std::string::npos) << text;
  EXPECT_NE(text.find("KEY `" + long_num + R"(` ($."n" (INT)))"), std::string::npos) << text;

  auto expect_rules = [&](int next_id) {
    const std::string id = std::to_string(next_id);
    EXPECT_EQ(Run("INSERT INTO t (id, $JSON) VALUES (" + id + R"(, '{"tag":"v3"}'))").error, kDuplicateKey);
    ASSERT_NO_FATAL_FAILURE(Ok("INSERT INTO t (id, $JSON) VALUES (" + id + R"(, '{"tag":"w)" + id + R"("}'))"));
    EXPECT_EQ(Run("INSERT INTO t (id, $JSON) VALUES (" + std::to_string(next_id + 1) + R"(, '{"tag":"w)" + id +
                  R"("}'))")
                  .error,
              kDuplicateKey);
  };
  expect_rules(100);
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(Reconnect());
  EXPECT_EQ(Keys(), keys);
  expect_rules(200);
  // Back to a short name: the path stays.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER INDEX " + long_tag + " RENAME TO tag"));
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  EXPECT_EQ(Keys(), R"(PRIMARY:id:NULL:YES;tag:$."tag":NULL:YES;)" + long_num + R"(:$."n"(NUMBER):NULL:YES)");
  expect_rules(300);
}

// Key names of 64 characters, the longest MySQL takes, given by every
// statement that names a key, read back by SHOW INDEX, information_schema
// and the key views, and found again after a clean restart and after a
// kill of both services; a name of 65 is refused as MySQL refuses it, a
// name being given with 1059, one that must exist as no such key, with
// the table unchanged.
TEST_F(AlterIndexRename, KeyNamesOfSixtyFourCharactersAreTakenWholeAndLongerOnesRefused) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, c INT, d INT)");
  Ok("INSERT INTO t VALUES (1, 1, 1, 1, 1), (2, 2, 2, 2, 2), (3, 3, 3, 3, 3)");
  auto full = [](char letter) { return std::string(63, letter) + "z"; };
  const std::string na = full('a');
  const std::string nb = full('b');
  const std::string nc = full('c');
  const std::string nd = full('d');
  const std::string nq = full('q');
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE INDEX " + na + " ON t (a)"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ADD INDEX " + nb + " (b)"));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE INDEX kc ON t (c)"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t RENAME INDEX kc TO " + nq));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER INDEX " + nq + " RENAME TO " + nc + " ON t"));
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE INDEX `" + nd + "` ON t (d)"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ALTER INDEX " + nd + " INVISIBLE"));
  const std::string keys = "PRIMARY:id:NULL:YES;" + na + ":a:NULL:YES;" + nb + ":b:NULL:YES;" + nc + ":c:NULL:YES;" +
                           nd + ":d:NULL:NO";
  const std::string listed = na + ";" + nb + ";" + nc + ";" + nd;
  auto expect_names = [&] {
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(Rows("SELECT index_name FROM information_schema.statistics WHERE table_schema = 'shop' AND "
                   "table_name = 't' AND index_name <> 'PRIMARY' ORDER BY index_name"),
              listed);
    const ClientReply shown = Run("SHOW INDEX FROM t");
    ASSERT_EQ(shown.error, 0u) << shown.message;
    ASSERT_EQ(shown.rows.size(), 5u);
    EXPECT_EQ(shown.rows[1][2], na);
    EXPECT_NE(CreateText().find("KEY `" + nc + "` (`c`)"), std::string::npos) << CreateText();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM t FORCE INDEX (" + na + ") WHERE a >= 2"), "2");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM t USE INDEX (`" + nb + "`) WHERE b >= 2"), "2");
  };
  expect_names();
  // Tables made from a definition keep the names whole: a copy by ALTER,
  // CREATE TABLE … LIKE, a key declared in CREATE TABLE.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t MODIFY c BIGINT"));
  expect_names();
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE t2 LIKE t"));
  EXPECT_EQ(Rows("SELECT index_name FROM information_schema.statistics WHERE table_schema = 'shop' AND "
                 "table_name = 't2' AND index_name <> 'PRIMARY' ORDER BY index_name"),
            listed);
  ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE t3 (a INT, KEY " + na + " (a), UNIQUE KEY `" + nb + "` (a))"));
  EXPECT_EQ(Rows("SELECT index_name FROM information_schema.statistics WHERE table_schema = 'shop' AND "
                 "table_name = 't3' ORDER BY index_name"),
            na + ";" + nb);

  const std::string n65 = std::string(64, 'x') + "y";
  const std::vector<Refusal> refusals = {
      {"CREATE INDEX " + n65 + " ON t (a)", 1059, "Identifier name '" + n65 + "' is too long"},
      {"CREATE INDEX `" + n65 + "` ON t (a)", 1059, "Identifier name '" + n65 + "' is too long"},
      {"ALTER TABLE t ADD INDEX " + n65 + " (a)", 1059, "'" + n65 + "'"},
      {"ALTER TABLE t ADD UNIQUE KEY " + n65 + " (a)", 1059, "'" + n65 + "'"},
      {"ALTER TABLE t RENAME INDEX " + na + " TO " + n65, 1059, "'" + n65 + "'"},
      {"ALTER INDEX " + na + " RENAME TO " + n65 + " ON t", 1059, "'" + n65 + "'"},
      {"ALTER TABLE t RENAME INDEX " + n65 + " TO k", 1176, n65},
      {"ALTER INDEX " + n65 + " RENAME TO k ON t", 1176, n65},
      {"ALTER TABLE t ALTER INDEX " + n65 + " VISIBLE", 1176, n65},
      {"ALTER TABLE t DROP INDEX " + n65, 1091, ""},
      {"DROP INDEX " + n65 + " ON t", 1091, ""},
      {"CREATE TABLE t4 (a INT, KEY " + n65 + " (a))", 1059, "'" + n65 + "'"},
  };
  ExpectRefusals(refusals, [&] { return Keys(); });

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  expect_names();
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(Reconnect());
  expect_names();
  // Each full-length name still serves the statements that name a key.
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t ALTER INDEX " + nd + " VISIBLE"));
  ASSERT_NO_FATAL_FAILURE(Ok("ALTER TABLE t DROP INDEX " + nb));
  ASSERT_NO_FATAL_FAILURE(Ok("DROP INDEX " + nc + " ON t"));
  EXPECT_EQ(Keys(), "PRIMARY:id:NULL:YES;" + na + ":a:NULL:YES;" + nd + ":d:NULL:YES");
}

}  // namespace
}  // namespace trelun::e2e
