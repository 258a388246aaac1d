// Keys over ENUM and SET columns through a stock client library. An ENUM
// keys its member number and a SET its bit mask, so a key orders them as
// MySQL 5.7 orders the column (by member number, by mask as an unsigned
// number): every query answers the same rows in the same order through the
// key and without it, in cached and in memory tables, and after a restart;
// and a failed statement on a table with an ENUM column is taken back
// whole, so the services start again with the table and its rows.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class EnumSetKeys : public MemoryTables {
 protected:
  // Every query of the table, through its key (FORCE INDEX) and past it
  // (IGNORE INDEX), against MySQL 5.7's answer.
  void ExpectAnswers(const std::string& storage) {
    struct Case {
      const char* key;
      const char* rest;  // after the table name and the hint
      const char* answer;
    };
    // The rows: e ENUM('zz','bb','aa') numbers zz 1, bb 2, aa 3; s a SET of
    // 16 members a..p, p the mask 32768.
    const Case cases[] = {
        {"ke", "ORDER BY e, id", "5;2;6;3;7;1;4"},
        {"ke", "ORDER BY e DESC, id", "1;4;3;7;2;6;5"},
        {"ke", "WHERE e = 'aa' ORDER BY id", "1;4"},
        {"ke", "WHERE e = 'AA' ORDER BY id", "1;4"},
        {"ke", "WHERE e = 2 ORDER BY id", "3;7"},
        {"ke", "WHERE e > 1 ORDER BY id", "1;3;4;7"},
        {"ke", "WHERE e BETWEEN 1 AND 2 ORDER BY id", "2;3;6;7"},
        {"ke", "WHERE e IS NULL", "5"},
        // Against a text an ENUM compares as its member's name.
        {"ke", "WHERE e > 'bb' ORDER BY id", "2;6"},
        {"ke", "WHERE e IN ('aa', 'zz') ORDER BY id", "1;2;4;6"},
        {"ke", "WHERE e = 'nope'", ""},
        {"kei", "WHERE e = 'bb' AND id > 3", "7"},
        {"kei", "ORDER BY e, id", "5;2;6;3;7;1;4"},
        {"ks", "ORDER BY s, id", "5;6;1;4;7;2;3"},
        {"ks", "WHERE s = 'a,p'", "3"},
        {"ks", "WHERE s = 'p,a'", "3"},
        {"ks", "WHERE s = 32769", "3"},
        {"ks", "WHERE s > 2 ORDER BY id", "2;3;7"},
        {"ks", "WHERE s & 1 ORDER BY id", "1;3"},
        {"ks", "WHERE FIND_IN_SET('p', s) ORDER BY id", "2;3"},
        {"ks", "WHERE s = '' ORDER BY id", "6"},
    };
    for (const Case& c : cases) {
      for (const char* hint : {"FORCE", "IGNORE"}) {
        const std::string query =
            std::string("SELECT id FROM k ") + hint + " INDEX (" + c.key + ") " + c.rest;
        EXPECT_EQ(Answer(Run(query)), c.answer) << storage << ": " << query;
      }
    }
    EXPECT_EQ(Answer(Run("SELECT e, s, s + 0 FROM k WHERE id = 3")), "bb|a,p|32769") << storage;
  }

  void MakeTable(const std::string& storage) {
    Ok("DROP TABLE IF EXISTS k");
    Ok("CREATE TABLE k (id INT PRIMARY KEY, e ENUM('zz','bb','aa'), "
       "s SET('a','b','c','d','e','f','g','h','i','j','k','l','m','n','o','p'), "
       "KEY ke (e), KEY kei (e, id), UNIQUE KEY ks (s))" + storage);
    Ok("INSERT INTO k VALUES (1,'aa','a'), (2,'zz','p'), (3,'bb','a,p'), (4,'aa','b'), (5,NULL,NULL), "
       "(6,'zz',''), (7,'bb','c')");
  }
};

TEST_F(EnumSetKeys, KeysOrderEnumsByMemberNumberAndSetsByMaskInCachedAndMemoryTables) {
  for (const std::string storage : {"", " DATAFILE 'Mem'"}) {
    ASSERT_NO_FATAL_FAILURE(MakeTable(storage));
    ExpectAnswers(storage);
    // The unique SET key refuses a mask it holds, named as MySQL names it,
    // whatever order the members are written in; NULLs never collide.
    const ClientReply duplicate = Run("INSERT INTO k VALUES (8, 'aa', 'b')");
    EXPECT_EQ(duplicate.error, 1062u) << storage;
    EXPECT_NE(duplicate.message.find("Duplicate entry 'b' for key 'ks'"), std::string::npos) << duplicate.message;
    EXPECT_EQ(Run("INSERT INTO k VALUES (8, 'aa', 'p,a')").error, 1062u) << storage;
    Ok("INSERT INTO k VALUES (8, NULL, NULL), (9, 'bb', 'a,b')");
    EXPECT_EQ(Answer(Run("SELECT id FROM k FORCE INDEX (ks) WHERE s = 'b,a'")), "9") << storage;
    // An UPDATE moves the row's key with its member.
    Ok("UPDATE k SET e = 'zz' WHERE id = 9");
    EXPECT_EQ(Answer(Run("SELECT id FROM k FORCE INDEX (ke) WHERE e = 'zz' ORDER BY id")), "2;6;9") << storage;
    Ok("DELETE FROM k WHERE id IN (8, 9)");
    ExpectAnswers(storage);
  }
  // The keys of the memory table come back with the start.
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  ExpectAnswers("memory, restarted");
}

TEST_F(EnumSetKeys, EveryWayToDeclareAKeyOverAnEnumOrSetColumnMakesOneThatServes) {
  // A SET of 64 members keys its mask as an unsigned number.
  std::string members;
  for (int m = 0; m < 64; ++m) members += (m == 0 ? "'m" : ",'m") + std::to_string(m) + "'";
  Ok("CREATE TABLE w (id INT, s SET(" + members + "), e ENUM('b','a') NOT NULL, PRIMARY KEY (e, id))");
  Ok("INSERT INTO w VALUES (1,'m63','a'), (2,'m0','b'), (3,'m62,m63','a'), (4,'m31','b'), (5,'','a')");
  // Keys added to a table with rows are built from them.
  Ok("CREATE INDEX ks ON w (s)");
  Ok("ALTER TABLE w ADD UNIQUE KEY ue (e, s)");
  for (const char* hint : {"FORCE INDEX (ks)", "IGNORE INDEX (ks)"}) {
    EXPECT_EQ(Answer(Run(std::string("SELECT id, s + 0 FROM w ") + hint + " ORDER BY s")),
              "5|0;2|1;4|2147483648;1|9223372036854775808;3|13835058055282163712")
        << hint;
  }
  EXPECT_EQ(Answer(Run("SELECT id FROM w FORCE INDEX (PRIMARY) ORDER BY e, id")), "2;4;1;3;5");
  const ClientReply duplicate = Run("INSERT INTO w VALUES (6, 'm63', 'a')");
  EXPECT_EQ(duplicate.error, 1062u);
  EXPECT_NE(duplicate.message.find("Duplicate entry 'a-m63' for key 'ue'"), std::string::npos) << duplicate.message;
  // Declared in the column, as a primary key, by ALTER TABLE.
  Ok("CREATE TABLE u (e ENUM('x','y') PRIMARY KEY, f SET('p','q') UNIQUE)");
  Ok("INSERT INTO u VALUES ('y', 'q'), ('x', 'p')");
  EXPECT_EQ(Run("INSERT INTO u VALUES ('y', 'p,q')").error, 1062u);
  EXPECT_EQ(Run("INSERT INTO u VALUES ('x', 'q')").error, 1062u);
  Ok("ALTER TABLE u ADD COLUMN g ENUM('s','t') NULL, ADD KEY kg (g)");
  Ok("UPDATE u SET g = 't' WHERE e = 'x'");
  EXPECT_EQ(Answer(Run("SELECT e, f, g FROM u FORCE INDEX (kg) ORDER BY g")), "y|q|NULL;x|p|t");
  EXPECT_EQ(Answer(Run("SELECT e FROM u ORDER BY e")), "x;y");
  EXPECT_NE(CreateText("u").find("KEY `kg` (`g`)"), std::string::npos) << CreateText("u");
}

TEST_F(EnumSetKeys, AFailedStatementOnATableWithAnEnumColumnLeavesAServerThatStarts) {
  // A failure after the row and its primary key went in (the unique key
  // refuses a duplicate): the statement's revert takes back all of it.
  ASSERT_EQ(Run("CREATE TABLE zu (id INT PRIMARY KEY, e ENUM('a','b') NOT NULL, u INT, UNIQUE KEY ku (u))").error,
            0u);
  ASSERT_EQ(Run("INSERT INTO zu VALUES (1, 'a', 10), (2, 'b', 20)").error, 0u);
  EXPECT_EQ(Run("INSERT INTO zu VALUES (3, 'b', 10)").error, 1062u);
  // The same with the duplicate in a key over the ENUM column.
  ASSERT_EQ(Run("CREATE TABLE zi (id INT PRIMARY KEY, e ENUM('a','b') NOT NULL, UNIQUE KEY ke (e))").error, 0u);
  ASSERT_EQ(Run("INSERT INTO zi VALUES (1,'a'), (2,'b')").error, 0u);
  EXPECT_EQ(Run("INSERT INTO zi VALUES (3,'a')").error, 1062u);
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_EQ(Run("USE shop").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT id, e, u FROM zu ORDER BY id")), "1|a|10;2|b|20");
  EXPECT_EQ(Answer(Run("SELECT id FROM zu WHERE u = 20")), "2");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM zu WHERE id = 3")), "0");
  EXPECT_EQ(Run("INSERT INTO zu VALUES (3, 'a', 20)").error, 1062u);
  EXPECT_EQ(Run("INSERT INTO zu VALUES (3, 'a', 30)").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT e FROM zu WHERE u = 30")), "a");
  EXPECT_EQ(Answer(Run("SELECT id, e FROM zi FORCE INDEX (ke) ORDER BY e")), "1|a;2|b");
  EXPECT_EQ(Run("INSERT INTO zi VALUES (3,'b')").error, 1062u);
  // No revert of the services' lifetimes was left incomplete.
  EXPECT_EQ(FilesText(LogFolder(), "TrelunService").find("Rollback failed"), std::string::npos);
}

}  // namespace
}  // namespace trelun::e2e
