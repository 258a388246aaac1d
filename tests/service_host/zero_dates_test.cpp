// The zero date ('0000-00-00', '0000-00-00 00:00:00') in DATE, DATETIME and
// TIMESTAMP columns, over the real client: where the SQL mode lets it in,
// how it reads in text and binary results, how it compares, sorts and is
// found through keys, what date functions make of it, and that it reads
// back after both services are killed. It was no value at all: a zero
// date text read as NULL, so a NOT NULL date column could not be added to
// a filled table in any mode and sql_mode='' refused it with 1048. Every
// answer here is MariaDB 10.11's (the warnings where a text is no date are
// left unchecked: MariaDB's is 1265, this server's 1292).
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"
#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class ZeroDates : public MemoryTables {
 protected:
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }

  // The date and time fields of each column of the statement's one row,
  // read through the binary protocol, as "Y-M-D h:m:s" per column.
  std::vector<std::string> BinaryFields(const std::string& query) {
    std::vector<std::string> shown;
    MYSQL_STMT* statement = mysql_stmt_init(client_);
    if (statement == nullptr) {
      ADD_FAILURE() << "no statement handle";
      return shown;
    }
    if (mysql_stmt_prepare(statement, query.c_str(), static_cast<unsigned long>(query.size())) != 0 ||
        mysql_stmt_execute(statement) != 0) {
      ADD_FAILURE() << query << ": " << mysql_stmt_error(statement);
      mysql_stmt_close(statement);
      return shown;
    }
    const unsigned columns = mysql_stmt_field_count(statement);
    std::vector<MYSQL_TIME> times(columns);
    std::vector<char> nulls(columns);
    std::vector<MYSQL_BIND> binds(columns);
    for (unsigned i = 0; i < columns; ++i) {
      std::memset(&binds[i], 0, sizeof binds[i]);
      binds[i].buffer_type = MYSQL_TYPE_DATETIME;
      binds[i].buffer = &times[i];
      binds[i].buffer_length = sizeof times[i];
      binds[i].is_null = &nulls[i];
    }
    EXPECT_EQ(mysql_stmt_bind_result(statement, binds.data()), 0) << mysql_stmt_error(statement);
    EXPECT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
    for (unsigned i = 0; i < columns; ++i) {
      const MYSQL_TIME& t = times[i];
      shown.push_back(nulls[i] != 0 ? "NULL"
                                    : std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                                          std::to_string(t.day) + " " + std::to_string(t.hour) + ":" +
                                          std::to_string(t.minute) + ":" + std::to_string(t.second));
    }
    mysql_stmt_close(statement);
    return shown;
  }

  void Reconnect() {
    ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
    ASSERT_EQ(Run("USE shop").error, 0u);
  }
};

// Strict mode with NO_ZERO_DATE refuses the zero date with 1292; without
// strict mode it is stored with warning 1264; without NO_ZERO_DATE it is
// stored. NO_ZERO_IN_DATE does the same for a zero month or day, which is
// then stored as the zero date. Outside strict mode a text that is no
// date stores the zero date too.
TEST_F(ZeroDates, TheSqlModeDecidesWhereTheZeroDateGoes) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY, d DATE, dt DATETIME, ts TIMESTAMP NULL)");
  const struct {
    const char* mode;
    const char* insert;  // values after the id
    unsigned error;      // 0: stored
    const char* message;  // of the refusal, or the first warning ("" none, null unchecked)
    const char* stored;   // d, dt, ts as read back
  } cases[] = {
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "'0000-00-00', NULL, NULL", 1292,
       "Incorrect date value: '0000-00-00' for column 'd' at row 1", ""},
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "NULL, '0000-00-00 00:00:00', NULL", 1292,
       "Incorrect datetime value: '0000-00-00 00:00:00' for column 'dt' at row 1", ""},
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "NULL, NULL, '0000-00-00 00:00:00'", 1292,
       "Incorrect datetime value: '0000-00-00 00:00:00' for column 'ts' at row 1", ""},
      {"STRICT_TRANS_TABLES,NO_ZERO_DATE", "0, NULL, NULL", 1292, "Incorrect date value: '0' for column 'd' at row 1",
       ""},
      {"STRICT_TRANS_TABLES,NO_ZERO_IN_DATE", "'2020-00-10', NULL, NULL", 1292,
       "Incorrect date value: '2020-00-10' for column 'd' at row 1", ""},
      {"NO_ZERO_DATE", "'0000-00-00', NULL, NULL", 0, "Warning 1264 Out of range value for column 'd' at row 1",
       "0000-00-00,NULL,NULL"},
      {"NO_ZERO_IN_DATE", "'2020-10-00', NULL, NULL", 0, nullptr, "0000-00-00,NULL,NULL"},
      {"STRICT_TRANS_TABLES", "'0000-00-00', '0000-00-00', '0000-00-00'", 0, "",
       "0000-00-00,0000-00-00 00:00:00,0000-00-00 00:00:00"},
      {"", "0, 0, 0", 0, "", "0000-00-00,0000-00-00 00:00:00,0000-00-00 00:00:00"},
      {"", "'nothing', 'never', NULL", 0, nullptr, "0000-00-00,0000-00-00 00:00:00,NULL"},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ": " + c.insert);
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("SET sql_mode = '") + c.mode + "'"));
    ++id;
    const ClientReply reply = Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + c.insert + ")");
    EXPECT_EQ(reply.error, c.error) << reply.message;
    if (c.error != 0) {
      EXPECT_NE(reply.message.find(c.message), std::string::npos) << reply.message;
      EXPECT_EQ(Rows("SELECT COUNT(*) FROM t WHERE id = " + std::to_string(id)), "0");
      continue;
    }
    const std::vector<std::string> warnings = WarningLines();
    if (c.message != nullptr) {
      EXPECT_EQ(warnings.empty() ? std::string() : warnings[0], c.message);
    }
    EXPECT_EQ(Rows("SELECT d, dt, ts FROM t WHERE id = " + std::to_string(id)), c.stored);
  }
  // An UPDATE meets the same rules.
  Ok("SET sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE'");
  const ClientReply update = Run("UPDATE t SET d = '0000-00-00' WHERE id = 6");
  EXPECT_EQ(update.error, 1292u) << update.message;
  Ok("SET sql_mode = ''");
  Ok("UPDATE t SET dt = d WHERE id = 6");
  EXPECT_EQ(Rows("SELECT d, dt FROM t WHERE id = 6"), "0000-00-00,0000-00-00 00:00:00");
}

// An added NOT NULL date column without a default holds the zero date in
// the rows already there where the mode lets it (it was refused in every
// mode), and a zero default is taken where the mode allows it.
TEST_F(ZeroDates, AddedNotNullDateColumnsAndZeroDefaultsHoldTheZeroDate) {
  Ok("CREATE TABLE t (id INT PRIMARY KEY)");
  Ok("INSERT INTO t VALUES (1), (2)");
  Ok("SET sql_mode = ''");
  Ok("ALTER TABLE t ADD d DATE NOT NULL, ADD dt DATETIME NOT NULL, ADD ts TIMESTAMP NOT NULL");
  EXPECT_EQ(Rows("SELECT * FROM t ORDER BY id"),
            "1,0000-00-00,0000-00-00 00:00:00,0000-00-00 00:00:00;2,0000-00-00,0000-00-00 00:00:00,0000-00-00 00:00:00");

  Ok("CREATE TABLE z (id INT, d DATE NOT NULL DEFAULT '0000-00-00', dt DATETIME NOT NULL DEFAULT 0)");
  Ok("INSERT INTO z (id) VALUES (1)");
  EXPECT_EQ(Rows("SELECT d, dt FROM z"), "0000-00-00,0000-00-00 00:00:00");
  // With NO_ZERO_DATE in strict mode neither is let in: the default is
  // refused (1067) and a row that would take one too.
  Ok("SET sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE'");
  EXPECT_EQ(Run("CREATE TABLE y (d DATE DEFAULT '0000-00-00')").error, 1067u);
  EXPECT_NE(Run("INSERT INTO z (id) VALUES (2)").error, 0u);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM z"), "1");
}

// Comparisons, order, MIN/MAX and keys put the zero date below every real
// day; its fields read 0, it has no weekday, an interval moves it to NULL
// with a warning, and CAST reads 0 and '0000-00-00' as it. Text and binary
// results show it as zeros, also after both services are killed. A cached
// table (B-tree keys) and a memory table (a B-tree key, a hash key) alike.
TEST_F(ZeroDates, ComparesSortsAndIsFoundByKeysAndReadsBackAfterAKill) {
  Ok("SET sql_mode = ''");
  Ok("CREATE TABLE t (id INT PRIMARY KEY, d DATE NOT NULL, dt DATETIME NOT NULL, "
     "ts TIMESTAMP NOT NULL DEFAULT '0000-00-00 00:00:00', KEY kd (d), KEY kdt (dt))");
  Ok("CREATE TABLE m (id INT PRIMARY KEY, d DATE NOT NULL, dt DATETIME NOT NULL, "
     "ts TIMESTAMP NOT NULL DEFAULT '0000-00-00 00:00:00', KEY kdt (dt)) DATAFILE 'Mem'");
  Ok("CREATE INDEX kd USING HASH ON m (d)");
  for (const char* table : {"t", "m"}) {
    Ok(std::string("INSERT INTO ") + table +
       " VALUES (1, '0000-00-00', '0000-00-00', '0000-00-00'), "
       "(2, '1000-01-01', '1000-01-01', '1970-01-01 00:00:01'), "
       "(3, '2020-05-06', '2020-05-06 07:08:09', '2020-05-06 07:08:09')");
  }
  const auto check_table = [&](const std::string& table) {
    SCOPED_TRACE(table);
    // Each query reads "FROM t": the table under test instead.
    const auto on = [&](std::string query) {
      const size_t at = query.find("FROM t");
      EXPECT_NE(at, std::string::npos) << query;
      if (at != std::string::npos) query.replace(at + 5, 1, table);
      return query;
    };
    const struct {
      const char* query;
      const char* rows;
    } cases[] = {
        {"SELECT id FROM t ORDER BY d", "1;2;3"},
        {"SELECT id FROM t ORDER BY dt DESC", "3;2;1"},
        {"SELECT id FROM t ORDER BY ts", "1;2;3"},
        {"SELECT id FROM t WHERE d = '0000-00-00'", "1"},
        {"SELECT id FROM t WHERE dt = 0", "1"},
        {"SELECT id FROM t WHERE d = 0", "1"},
        {"SELECT id FROM t WHERE d < '2000-01-01' ORDER BY id", "1;2"},
        {"SELECT id FROM t WHERE dt < '1500-01-01' ORDER BY id", "1;2"},
        {"SELECT id FROM t WHERE d BETWEEN '0000-00-00' AND '1000-01-01' ORDER BY id", "1;2"},
        {"SELECT id FROM t FORCE INDEX (kd) WHERE d = '0000-00-00'", "1"},
        {"SELECT id FROM t FORCE INDEX (kdt) WHERE dt = '0000-00-00 00:00:00'", "1"},
        {"SELECT id FROM t FORCE INDEX (kdt) WHERE dt < '1000-01-01'", "1"},
        {"SELECT id FROM t FORCE INDEX (kdt) WHERE dt >= '0000-00-00' ORDER BY dt", "1;2;3"},
        {"SELECT MIN(d), MAX(d), MIN(dt), MIN(ts) FROM t",
         "0000-00-00,2020-05-06,0000-00-00 00:00:00,0000-00-00 00:00:00"},
        {"SELECT d IS NULL, dt IS NOT NULL FROM t WHERE id = 1", "0,1"},
        {"SELECT YEAR(d), MONTH(d), DAYOFMONTH(d), HOUR(dt), TIME(dt), DATE(dt) FROM t WHERE id = 1",
         "0,0,0,0,00:00:00,0000-00-00"},
        {"SELECT DAYOFWEEK(d), WEEKDAY(dt), TO_DAYS(d), DATEDIFF(d, '2020-01-01') FROM t WHERE id = 1",
         "NULL,NULL,NULL,NULL"},
        {"SELECT DATE_FORMAT(d, '%Y-%m-%d %H'), DATE_FORMAT(dt, '%a'), QUARTER(d), EXTRACT(YEAR FROM dt) FROM t "
         "WHERE id = 1",
         "0000-00-00 00,NULL,0,0"},
        {"SELECT DATE_ADD(d, INTERVAL 1 DAY), dt + INTERVAL 1 HOUR, d - INTERVAL 1 MONTH FROM t WHERE id = 1",
         "NULL,NULL,NULL"},
        {"SELECT d + 0, dt + 0, CAST(d AS SIGNED), CAST(dt AS CHAR), UNIX_TIMESTAMP(ts) FROM t WHERE id = 1",
         "0,0,0,0000-00-00 00:00:00,0"},
        {"SELECT CAST(0 AS DATE), CAST(0 AS DATETIME), CAST('0000-00-00' AS DATETIME), CAST(dt AS DATE)"
         " FROM t WHERE id = 1",
         "0000-00-00,0000-00-00 00:00:00,0000-00-00 00:00:00,0000-00-00"},
        {"SELECT IF(d, 'y', 'n'), IF(dt, 'y', 'n'), d = dt, LEAST(dt, '2020-01-01') FROM t WHERE id = 1",
         "n,n,1,0000-00-00 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(on(c.query)), c.rows) << on(c.query);
    EXPECT_EQ(BinaryFields(on("SELECT d, dt, ts FROM t WHERE id = 1")),
              (std::vector<std::string>{"0-0-0 0:0:0", "0-0-0 0:0:0", "0-0-0 0:0:0"}));
    EXPECT_EQ(BinaryFields(on("SELECT d, dt FROM t WHERE id = 3")),
              (std::vector<std::string>{"2020-5-6 0:0:0", "2020-5-6 7:8:9"}));
  };
  const auto check = [&] {
    check_table("t");
    check_table("m");
  };
  ASSERT_NO_FATAL_FAILURE(check());
  EXPECT_EQ(Rows("SELECT DATE_ADD(d, INTERVAL 1 DAY) FROM t WHERE id = 1"), "NULL");
  EXPECT_EQ(WarningLines(), std::vector<std::string>{"Warning 1292 Incorrect datetime value: '0000-00-00'"});

  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(Reconnect());
  Ok("SET sql_mode = ''");
  ASSERT_NO_FATAL_FAILURE(check());
}

}  // namespace
}  // namespace trelun::e2e
