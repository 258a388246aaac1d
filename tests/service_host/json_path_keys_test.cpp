// Keys on JSON paths of a table's extra JSON column through a stock client:
// made by CREATE TABLE, CREATE INDEX and ALTER TABLE ... ADD INDEX, kept in
// the system file across a restart and a kill of both services, and kept
// in step with the rows by INSERT, UPDATE, DELETE and ROLLBACK (a unique
// key on a path refuses a second row with the same value there, and lets
// it in once the first is gone).
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kDuplicateKey = 1062;
constexpr unsigned kSyntaxError = 1064;
// A path read and then refused for what it names: MySQL's other syntax
// error.
constexpr unsigned kPathRefused = 1149;
constexpr unsigned kKeyColumnMissing = 1072;

class JsonPathKeys : public ClientStatements {
 protected:
  // The answer of an INSERT of row `id` whose document holds `tag`.
  unsigned InsertTag(int id, const std::string& tag) {
    const std::string document = R"({"tag":")" + tag + R"(","n":)" + std::to_string(id) + "}";
    return Run("INSERT INTO t (id, $JSON) VALUES (" + std::to_string(id) + ", '" + document + "')").error;
  }

  // The key EXPLAIN shows for table t of the query.
  std::string PlannedKey(const std::string& query) {
    const ClientReply plan = Run("EXPLAIN " + query);
    EXPECT_EQ(plan.error, 0u) << query << ": " << plan.message;
    for (const auto& row : plan.rows) {
      if (row.size() > 6 && row[2] == "t") return row[6];
    }
    return "no row for t";
  }

  // The key names of t with their column text, as SHOW INDEX lists them.
  std::vector<std::string> Keys() {
    const ClientReply reply = Run("SHOW INDEX FROM t");
    EXPECT_EQ(reply.error, 0u) << reply.message;
    std::vector<std::string> keys;
    for (const auto& row : reply.rows) keys.push_back(row[2] + ":" + row[4] + ":" + row[1]);
    return keys;
  }
};

TEST_F(JsonPathKeys, TheDocumentColumnTakesValuesAndReadsThemBackByPath) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, a INT)");
  Ok(R"(INSERT INTO t (id, a, $JSON) VALUES (1, 10, '{"b":"x","a":[1,2,3]}'), (2, 20, NULL))");
  Ok("INSERT INTO t VALUES (3, 30)");
  EXPECT_EQ(Answer(Run("SELECT id, a, $ FROM t ORDER BY id")),
            R"(1|10|{"a": [1, 2, 3], "b": "x"};2|20|NULL;3|30|NULL)");
  // The extra column is not one of the table's columns.
  EXPECT_EQ(Answer(Run("SELECT * FROM t WHERE id = 1")), "1|10");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t WHERE $."b" = 'x')")), "1");
  Ok(R"(UPDATE t SET $ = '{"b":"y"}' WHERE id = 3)");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t WHERE $."b" = 'y')")), "3");
  // $JSON names the document in an UPDATE as in an INSERT.
  Ok(R"(UPDATE t SET $JSON = '{"b":"z"}', a = 21 WHERE id = 2)");
  EXPECT_EQ(Answer(Run("SELECT a, $ FROM t WHERE id = 2")), R"(21|{"b": "z"})");
  EXPECT_NE(CreateText().find("`a` int"), std::string::npos) << CreateText();
}

// SET $.path = value puts the value at that place of the row's document
// as JSON_SET would (a string is a JSON string; a missing member is added
// to an object that is there; a place under a missing member is left
// alone), and the path keys follow the new document.
TEST_F(JsonPathKeys, AnAssignmentToAPathChangesThatPlaceOfTheRowsDocument) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, a INT, UNIQUE KEY tag ($."tag")))");
  Ok(R"(INSERT INTO t (id, a, $JSON) VALUES (1, 1, '{"arr":[1,2,3],"tag":"x"}'), (2, 2, NULL))");
  const struct {
    const char* statement;
    const char* document;  // of row 1, or of row 2 for a statement on it
  } cases[] = {
      {R"(UPDATE t SET $."arr"[1] = 'two', a = 10 WHERE id = 1)", R"({"arr": [1, "two", 3], "tag": "x"})"},
      {R"(UPDATE t SET $."n" = a + 1 WHERE id = 1)", R"({"arr": [1, "two", 3], "n": 11, "tag": "x"})"},
      {R"(UPDATE t SET $."no"."where" = 1 WHERE id = 1)", R"({"arr": [1, "two", 3], "n": 11, "tag": "x"})"},
      {R"(UPDATE t SET $."tag" = 'y' WHERE id = 2)", R"({"tag": "y"})"},
  };
  for (const auto& c : cases) {
    Ok(c.statement);
    const std::string row = std::string(c.statement).find("id = 2") != std::string::npos ? "2" : "1";
    EXPECT_EQ(Answer(Run("SELECT $ FROM t WHERE id = " + row)), c.document) << c.statement;
  }
  EXPECT_EQ(Answer(Run("SELECT a FROM t WHERE id = 1")), "10");
  // The key saw both documents change: "x" is still row 1's, "y" row 2's.
  EXPECT_EQ(Run(R"(UPDATE t SET $."tag" = 'x' WHERE id = 2)").error, kDuplicateKey);
  EXPECT_EQ(InsertTag(3, "y"), kDuplicateKey);
  EXPECT_EQ(InsertTag(3, "z"), 0u);
  // [ANY] names no one place.
  EXPECT_EQ(Run(R"(UPDATE t SET $."arr"[ANY] = 1 WHERE id = 1)").error, kPathRefused);
}

// Several places of the document set in one UPDATE: each item edits the
// document the items before it made (only the last one stayed), and the
// path keys see the whole result.
TEST_F(JsonPathKeys, AssignmentsToSeveralPathsBuildOnEachOther) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, a INT, UNIQUE KEY tag ($."tag")))");
  Ok(R"(INSERT INTO t (id, a, $JSON) VALUES (1, 1, '{"arr":[1,2,3]}'), (2, 2, NULL))");
  const struct {
    const char* statement;
    const char* document;  // of row 1, or of row 2 for a statement on it
  } cases[] = {
      {R"(UPDATE t SET $."tag" = 'x', $."arr"[0] = 'one', a = 5 WHERE id = 1)",
       R"({"arr": ["one", 2, 3], "tag": "x"})"},
      {R"(UPDATE t SET $."n" = 1, $."tag" = 'y', $."n" = 2 WHERE id = 2)", R"({"n": 2, "tag": "y"})"},
      {R"(UPDATE t SET $ = '{"tag": "z"}', $."m" = a WHERE id = 1)", R"({"m": 5, "tag": "z"})"},
  };
  for (const auto& c : cases) {
    Ok(c.statement);
    const std::string row = std::string(c.statement).find("id = 2") != std::string::npos ? "2" : "1";
    EXPECT_EQ(Answer(Run("SELECT $ FROM t WHERE id = " + row)), c.document) << c.statement;
  }
  // The key holds the last tags: "y" is row 2's, "z" row 1's, "x" free.
  EXPECT_EQ(InsertTag(3, "y"), kDuplicateKey);
  EXPECT_EQ(InsertTag(3, "z"), kDuplicateKey);
  EXPECT_EQ(InsertTag(3, "x"), 0u);
}

TEST_F(JsonPathKeys, KeysMadeEveryWayAreListedAndOutliveARestart) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, UNIQUE KEY tag ($."tag" (VARCHAR))))");
  Ok(R"(CREATE INDEX num ON t ($."n" (INT)))");
  Ok(R"(ALTER TABLE t ADD INDEX deep ($."a"."b"[2] (BIGINT)))");
  Ok(R"(CREATE INDEX any_tag ON t ($."tags"[ANY]))");
  const std::vector<std::string> keys = Keys();
  EXPECT_EQ(keys, (std::vector<std::string>{"PRIMARY:id:0", R"(tag:$."tag":0)", R"(num:$."n"(NUMBER):1)",
                                            R"(deep:$."a"."b"[2](NUMBER):1)", R"(any_tag:$."tags"[ANY]:1)"}));
  // SHOW CREATE TABLE writes each key so that it is made again as it is.
  const std::string text = CreateText();
  for (const char* key : {R"(UNIQUE KEY `tag` ($."tag"))", R"(KEY `num` ($."n" (INT)))",
                          R"(KEY `deep` ($."a"."b"[2] (BIGINT)))", R"(KEY `any_tag` ($."tags"[ANY]))"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
  }
  Restart();
  ASSERT_EQ(Run("USE shop").error, 0u);
  EXPECT_EQ(Keys(), keys);
  EXPECT_EQ(InsertTag(1, "x"), 0u);
  EXPECT_EQ(InsertTag(2, "x"), kDuplicateKey);
}

TEST_F(JsonPathKeys, AUniqueKeyOnAPathFollowsEveryRowChange) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, UNIQUE KEY tag ($."tag" (VARCHAR))))");
  EXPECT_EQ(InsertTag(1, "x"), 0u);
  EXPECT_EQ(InsertTag(2, "x"), kDuplicateKey);
  // A document without the path gives the row no key.
  Ok(R"(INSERT INTO t (id, $JSON) VALUES (3, '{"other":1}'), (4, NULL))");

  // UPDATE moves the key: the old value is free, the new one taken.
  Ok(R"(UPDATE t SET $ = '{"tag":"y"}' WHERE id = 1)");
  EXPECT_EQ(InsertTag(2, "x"), 0u);
  EXPECT_EQ(InsertTag(5, "y"), kDuplicateKey);

  // DELETE frees the value.
  Ok("DELETE FROM t WHERE id = 1");
  EXPECT_EQ(InsertTag(5, "y"), 0u);

  // A rolled-back INSERT leaves no key, a rolled-back DELETE its key.
  Ok("BEGIN");
  EXPECT_EQ(InsertTag(6, "z"), 0u);
  Ok("DELETE FROM t WHERE id = 5");
  Ok("ROLLBACK");
  EXPECT_EQ(InsertTag(7, "z"), 0u);
  EXPECT_EQ(InsertTag(8, "y"), kDuplicateKey);
  EXPECT_EQ(Answer(Run("SELECT id FROM t ORDER BY id")), "2;3;4;5;7");
}

TEST_F(JsonPathKeys, KeysAndTheirRowsComeBackAfterAKillOfBothServices) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, UNIQUE KEY tag ($."tag" (VARCHAR))))");
  for (int id = 1; id <= 20; ++id) ASSERT_EQ(InsertTag(id, "v" + std::to_string(id)), 0u);
  Ok("DELETE FROM t WHERE id = 20");
  Ok(R"(UPDATE t SET $ = '{"tag":"moved"}' WHERE id = 19)");
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM t")), "19");
  EXPECT_EQ(Answer(Run("SELECT $ FROM t WHERE id = 19")), R"({"tag": "moved"})");
  EXPECT_EQ(InsertTag(30, "v5"), kDuplicateKey);
  EXPECT_EQ(InsertTag(31, "moved"), kDuplicateKey);
  EXPECT_EQ(InsertTag(32, "v19"), 0u);
  EXPECT_EQ(InsertTag(33, "v20"), 0u);
}

// A table made anew by ALTER TABLE keeps every row's document and every
// key on a path (the copy's own added ones too), and CREATE TABLE ... LIKE
// copies the keys; the keys go on refusing duplicates afterwards.
TEST_F(JsonPathKeys, TableCopiesKeepTheDocumentsAndTheKeysOnPaths) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, UNIQUE KEY tag ($."tag"), KEY deep ($."a"[0] (BIGINT))))");
  EXPECT_EQ(InsertTag(1, "x"), 0u);
  EXPECT_EQ(InsertTag(2, "y"), 0u);
  Ok("ALTER TABLE t ADD COLUMN extra INT");
  Ok(R"(ALTER TABLE t MODIFY COLUMN extra BIGINT, ADD UNIQUE KEY num ($."n" (INT)))");
  Ok("ALTER TABLE t DROP COLUMN extra");
  EXPECT_EQ(Answer(Run("SELECT id, $ FROM t ORDER BY id")), R"(1|{"n": 1, "tag": "x"};2|{"n": 2, "tag": "y"})");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"PRIMARY:id:0", R"(tag:$."tag":0)", R"(num:$."n"(NUMBER):0)",
                                              R"(deep:$."a"[0](NUMBER):1)"}));
  EXPECT_EQ(InsertTag(3, "x"), kDuplicateKey);
  EXPECT_EQ(Run(R"(INSERT INTO t (id, $JSON) VALUES (4, '{"n":2}'))").error, kDuplicateKey);

  Ok("CREATE TABLE t2 LIKE t");
  const std::string copied = CreateText("t2");
  EXPECT_NE(copied.find(R"(UNIQUE KEY `tag` ($."tag"))"), std::string::npos) << copied;
  EXPECT_NE(copied.find(R"(KEY `deep` ($."a"[0] (BIGINT)))"), std::string::npos) << copied;
  Ok(R"(INSERT INTO t2 (id, $JSON) VALUES (1, '{"tag":"x"}'))");
  EXPECT_EQ(Run(R"(INSERT INTO t2 (id, $JSON) VALUES (2, '{"tag":"x"}'))").error, kDuplicateKey);
}

// A value read at a path compares as the JSON value it is, as MySQL 5.7
// compares JSON: a string by its bytes (no case folding, trailing blanks
// count), a number by its value, and a string never equals a number. A
// key on the path finds exactly the rows a scan finds: each case is asked
// through the key it names (FORCE INDEX), without any key, and as the
// planner likes; EXPLAIN shows the key read (NULL where it cannot serve).
TEST_F(JsonPathKeys, LookupsThroughKeysOnPathsFindWhatAScanFinds) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, UNIQUE KEY tag ($."tag"), KEY n ($."n" (INT)), )"
     R"(KEY nb ($."n" (BIGINT)), KEY d ($."d" (NUMBER)), KEY tags ($."tags"[ANY])))");
  Ok(R"(INSERT INTO t (id, $JSON) VALUES )"
     R"((1, '{"tag":"x","n":2,"d":1.5,"tags":["a","b"]}'), )"
     R"((2, '{"tag":"X","n":2.0,"d":2,"tags":["b","c"]}'), )"
     R"((3, '{"tag":"x ","n":"2","d":"2","tags":[1,"a"]}'), )"
     R"((4, '{"tag":2,"n":3,"d":2.0}'), )"
     R"((5, '{"tag":"2","n":-1}'), )"
     R"((6, '{"tag":"q\\"\\u00e9","n":1e2,"d":1e2,"tags":["a","a"]}'), )"
     R"((7, '{"n":2147483648,"d":0.1}'), )"
     R"((8, NULL), )"
     R"((9, '{"tag":null,"n":null,"tags":[]}'), )"
     R"((10, '{"tag":"y","n":2.5,"tags":"a"}'))");
  const struct {
    const char* condition;
    const char* key;   // the key the case reads by, "NULL" where none serves
    const char* rows;  // ids in order
  } cases[] = {
      {R"($."tag" = 'x')", "tag", "1"},
      {R"($."tag" = 'X')", "tag", "2"},
      {R"($."tag" = 'x ')", "tag", "3"},
      {R"('x' = $."tag")", "tag", "1"},
      {R"($."tag" <=> 'x')", "tag", "1"},
      {R"($."tag" = 2)", "NULL", "4"},
      {R"($."tag" = '2')", "tag", "5"},
      {"$.\"tag\" = 'q\"\xC3\xA9'", "tag", "6"},
      {R"($."tag" IN ('x', 'y', '2', NULL))", "tag", "1;5;10"},
      {R"($."tag" IN ('x', 2))", "NULL", "1;4"},
      {R"($."n" = 2)", "n", "1;2"},
      {R"($."n" = '2')", "NULL", "3"},
      {R"($."n" = 100)", "n", "6"},
      {R"($."n" = 2.5)", "NULL", "10"},
      {R"($."n" = 2.0)", "n", "1;2"},
      {R"($."n" = -1e0)", "n", "5"},
      {R"($."d" = 1.50)", "d", "1"},
      {R"($."d" = 2e0)", "d", "2;4"},
      {R"($."n" IN (2, 3))", "n", "1;2;4"},
      {R"($."n" = -1)", "n", "5"},
      {R"($."d" = 2)", "d", "2;4"},
      {R"($."d" = 1.5)", "d", "1"},
      {R"($."d" = 0.1)", "d", "7"},
      {R"($."d" = '2')", "NULL", "3"},
      {R"($."tags"[ANY] = 'a')", "tags", "1;3;6"},
      {R"($."tags"[ANY] = 1)", "NULL", "3"},
      {R"($."tags"[ANY] IN ('a', 'c'))", "tags", "1;2;3;6"},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(" WHERE ") + c.condition + " ORDER BY id";
    std::string key = c.key;
    if (key == "NULL") key = "tag";  // any key: it is not read
    EXPECT_EQ(Answer(Run("SELECT id FROM t USE INDEX ()" + where)), c.rows) << c.condition << " by a scan";
    EXPECT_EQ(Answer(Run("SELECT id FROM t FORCE INDEX (" + key + ")" + where)), c.rows) << c.condition;
    EXPECT_EQ(Answer(Run("SELECT id FROM t" + where)), c.rows) << c.condition << " as planned";
    EXPECT_EQ(PlannedKey("SELECT id FROM t FORCE INDEX (" + key + ")" + where), c.key) << c.condition;
  }
  // An INT key holds no number beyond its range: BIGINT finds it.
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t FORCE INDEX (nb) WHERE $."n" = 2147483648)")), "7");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t FORCE INDEX (n) WHERE $."n" = 2147483648)")), "7");
  // Row changes move the keys the lookups read.
  Ok(R"(UPDATE t SET $."tag" = 'moved' WHERE id = 1)");
  Ok("DELETE FROM t WHERE id = 2");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t FORCE INDEX (tag) WHERE $."tag" IN ('x', 'X', 'moved'))")), "1");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t FORCE INDEX (n) WHERE $."n" = 2)")), "1");
}

// A join reads the inner table through a key on a JSON path by each outer
// row's value, as through a column key: a text column's value through a
// text key, a number column's through a NUMBER key; an INT key is not read
// by a column whose values may lie beyond it (an INT UNSIGNED one may),
// and the rows are still those a read of every row finds.
TEST_F(JsonPathKeys, JoinsReadThroughKeysOnPaths) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, KEY tag ($."tag"), KEY d ($."d" (NUMBER)), KEY n ($."n" (INT))))");
  Ok(R"(INSERT INTO t (id, $JSON) VALUES (1, '{"tag":"x","d":1.5,"n":1}'), (2, '{"tag":"X","d":2,"n":2}'), )"
     R"((3, '{"tag":"x ","d":"2","n":"1"}'), (4, '{"tag":2,"d":2.0}'), (5, NULL))");
  std::string filler;
  for (int id = 100; id < 400; ++id) {
    filler += (filler.empty() ? "" : ", ") + std::string("(") + std::to_string(id) + R"(, '{"tag":"f-)" +
              std::to_string(id) + R"(","d":)" + std::to_string(id) + R"(,"n":)" + std::to_string(id) + "}')";
  }
  Ok("INSERT INTO t (id, $JSON) VALUES " + filler);
  Ok("CREATE TABLE o (k INT PRIMARY KEY, name VARCHAR(10), amount DECIMAL(5,2), whole INT)");
  Ok("INSERT INTO o VALUES (10, 'x', 1.50, 1), (20, 'X', 2, 2), (30, '2', 2.5, NULL), (40, NULL, NULL, 3), "
     "(50, 'f-150', 150, 150)");
  const struct {
    const char* on;
    const char* key;   // t's key in the plan
    const char* rows;  // o.k|t.id
  } cases[] = {
      {R"(t.$."tag" = o.name)", "tag", "10|1;20|2;50|150"},
      {R"(o.name = t.$."tag")", "tag", "10|1;20|2;50|150"},
      {R"(t.$."d" = o.amount)", "d", "10|1;20|2;20|4;50|150"},
      {R"(t.$."d" = o.whole)", "d", "20|2;20|4;50|150"},
      {R"(t.$."n" = o.whole)", "NULL", "10|1;20|2;50|150"},
  };
  for (const auto& c : cases) {
    const std::string join = std::string(" JOIN t ON ") + c.on + " ORDER BY o.k, t.id";
    EXPECT_EQ(Answer(Run("SELECT o.k, t.id FROM o" + join)), c.rows) << c.on;
    EXPECT_EQ(Answer(Run("SELECT o.k, t.id FROM o JOIN t USE INDEX () ON " + std::string(c.on) +
                         " ORDER BY o.k, t.id")),
              c.rows)
        << c.on << " by a scan";
    EXPECT_EQ(PlannedKey("SELECT o.k, t.id FROM o" + join), c.key) << c.on;
  }
}

// A unique key on a path refuses a second row exactly where the comparison
// calls two values equal: 'x', 'X' and 'x ' are three values, 2 and 2.0 one.
TEST_F(JsonPathKeys, AUniqueKeyOnAPathAgreesWithTheComparison) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, UNIQUE KEY tag ($."tag"), UNIQUE KEY n ($."n" (INT))))");
  const struct {
    const char* document;
    unsigned error;
  } cases[] = {
      {R"({"tag":"x","n":2})", 0},  {R"({"tag":"X","n":3})", 0},  {R"({"tag":"x ","n":4})", 0},
      {R"({"tag":"x"})", kDuplicateKey}, {R"({"n":2.0})", kDuplicateKey}, {R"({"n":2e0})", kDuplicateKey},
      {R"({"n":"2"})", 0},          {R"({"n":2.5})", 0},          {R"({"tag":2})", 0},
      {R"({"tag":"2"})", 0},        {R"({"n":1e2})", 0},          {R"({"n":100})", kDuplicateKey},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    const std::string insert =
        "INSERT INTO t (id, $JSON) VALUES (" + std::to_string(id) + ", '" + c.document + "')";
    EXPECT_EQ(Run(insert).error, c.error) << c.document;
  }
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t WHERE $."tag" = 'x')")), "1");
  EXPECT_EQ(Answer(Run(R"(SELECT id FROM t WHERE $."n" = 2 ORDER BY id)")), "1");
}

// INSERT IGNORE, REPLACE, ON DUPLICATE KEY UPDATE and UPDATE IGNORE meet
// the keys on paths as they meet a column's: a key with one value per row
// and a key with one per element of an array.
TEST_F(JsonPathKeys, DuplicateRulesSettleKeysOnPaths) {
  Ok(R"(CREATE TABLE t (id INT PRIMARY KEY, a INT, UNIQUE KEY tag ($."tag"), UNIQUE KEY tags ($."tags"[ANY])))");
  Ok(R"(INSERT INTO t (id, a, $JSON) VALUES (1, 1, '{"tag":"x","tags":["a","b"]}'))");
  const auto rows = [this] { return Answer(Run("SELECT id, a, $ FROM t ORDER BY id")); };

  // Row 2 meets row 1's tag, row 3 one of its elements; row 4 goes in.
  ClientReply reply = Run(R"(INSERT IGNORE INTO t (id, a, $JSON) VALUES (2, 2, '{"tag":"x"}'), )"
                          R"((3, 3, '{"tag":"y","tags":["c","b"]}'), (4, 4, '{"tag":"z","tags":["d"]}'))");
  ASSERT_EQ(reply.error, 0u) << reply.message;
  EXPECT_EQ(reply.warnings, 2u);
  EXPECT_EQ(rows(), R"(1|1|{"tag": "x", "tags": ["a", "b"]};4|4|{"tag": "z", "tags": ["d"]})");

  // The new row holds elements of both: both go.
  Ok(R"(REPLACE INTO t (id, a, $JSON) VALUES (5, 5, '{"tag":"q","tags":["d","a"]}'))");
  EXPECT_EQ(rows(), R"(5|5|{"tag": "q", "tags": ["d", "a"]})");

  Ok(R"(INSERT INTO t (id, a, $JSON) VALUES (6, 6, '{"tag":"q"}') ON DUPLICATE KEY UPDATE a = a + 100)");
  Ok(R"(INSERT INTO t (id, a, $JSON) VALUES (7, 7, '{"tags":["a"]}') ON DUPLICATE KEY UPDATE a = a + 1)");
  EXPECT_EQ(rows(), R"(5|106|{"tag": "q", "tags": ["d", "a"]})");

  Ok(R"(INSERT INTO t (id, a, $JSON) VALUES (8, 8, '{"tag":"w","tags":["e"]}'))");
  reply = Run(R"(UPDATE IGNORE t SET $ = '{"tag":"w2","tags":["e","d"]}' WHERE id = 8)");
  ASSERT_EQ(reply.error, 0u) << reply.message;
  EXPECT_EQ(reply.warnings, 1u);
  // Its own element is no duplicate.
  Ok(R"(UPDATE IGNORE t SET $ = '{"tag":"w","tags":["e","f"]}' WHERE id = 8)");
  EXPECT_EQ(Run(R"(UPDATE t SET $JSON = '{"tags":["a"]}' WHERE id = 8)").error, kDuplicateKey);
  EXPECT_EQ(rows(), R"(5|106|{"tag": "q", "tags": ["d", "a"]};8|8|{"tag": "w", "tags": ["e", "f"]})");
  // The keys are still those of the rows: the freed elements take new rows.
  EXPECT_EQ(Run(R"(INSERT INTO t (id, a, $JSON) VALUES (9, 9, '{"tags":["b","c"]}'))").error, 0u);
  EXPECT_EQ(Run(R"(INSERT INTO t (id, a, $JSON) VALUES (10, 10, '{"tags":["f"]}'))").error, kDuplicateKey);
}

// What a key on a path refuses, with MySQL's numbers where it has them.
TEST_F(JsonPathKeys, KeysAPathCannotServeAreRefused) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY)");
  const struct {
    const char* statement;
    unsigned error;
  } cases[] = {
      // A path is the key's only part, after no column.
      {R"(CREATE INDEX k ON t (id, $."a"))", kSyntaxError},
      // "$a" is a column name.
      {R"(CREATE INDEX k ON t ($a))", kKeyColumnMissing},
      {R"(CREATE INDEX k ON t ($."a" (FLOAT)))", kSyntaxError},
      // A path promises no value in every row.
      {R"(ALTER TABLE t ADD PRIMARY KEY ($."a"))", 0},
  };
  for (const auto& c : cases) {
    const ClientReply reply = Run(c.statement);
    EXPECT_NE(reply.error, 0u) << c.statement;
    if (c.error != 0) {
      EXPECT_EQ(reply.error, c.error) << c.statement << ": " << reply.message;
    }
  }
  EXPECT_EQ(Keys().size(), 1u);
  // A member with the empty name cannot be named by a path: the refusal
  // quotes the name.
  for (const char* statement : {R"(CREATE INDEX k ON t ($.""))", R"(CREATE INDEX k ON t ($."a".""[1]))",
                                R"(SELECT $."" FROM t)", R"(UPDATE t SET $."" = 1)"}) {
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, kSyntaxError) << statement << ": " << reply.message;
    EXPECT_NE(reply.message.find(R"(near '"")"), std::string::npos) << statement << ": " << reply.message;
  }
  EXPECT_EQ(Keys().size(), 1u);
}

}  // namespace
}  // namespace trelun::e2e
