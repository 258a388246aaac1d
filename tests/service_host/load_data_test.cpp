// LOAD DATA [LOCAL] INFILE against both services of a new instance, over
// libmariadb and the stock mariadb client: CSV with quoted fields holding
// the separator and escaped quotes, user variables and SET, header lines
// skipped, duplicates as error / IGNORE / REPLACE, lines of the wrong
// width, 100,000 rows kept through a clean restart and through a kill of
// both services right after the OK, and the refusals that keep server
// files out of reach.
#include <gtest/gtest.h>
#include <mysql.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class LoadData : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    // The connection of these tests may send local files.
    mysql_close(client_);
    client_ = LocalClient();
    ASSERT_NE(client_, nullptr);
  }

  MYSQL* LocalClient(const char* user = "root", const char* password = nullptr, bool local = true) {
    MYSQL* client = mysql_init(nullptr);
    const unsigned int on = local ? 1 : 0;
    mysql_options(client, MYSQL_OPT_LOCAL_INFILE, &on);
    const char* pass = password != nullptr ? password : password_.c_str();
    if (mysql_real_connect(client, "127.0.0.1", user, pass, "shop", port_, nullptr, 0) == nullptr) {
      mysql_close(client);
      return nullptr;
    }
    return client;
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = home_ + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // A load that must succeed: its info text.
  std::string Loaded(const std::string& statement) {
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    const char* info = mysql_info(client_);
    return info != nullptr ? info : "";
  }
};

TEST_F(LoadData, LocalCsvWithQuotesEscapesVariablesAndSet) {
  Ok("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40), score INT, note VARCHAR(10) DEFAULT 'none')");
  const std::string file = Write("people.csv",
                                 "id,name,raw\n"
                                 "1,\"Smith, John\",21\n"
                                 "2,\"say \"\"hi\"\" and \\\"bye\\\"\",5\n"
                                 "3,plain,\\N\n"
                                 "4,\"two\nlines\",0\n");
  EXPECT_EQ(Loaded("LOAD DATA LOCAL INFILE '" + file +
                   "' INTO TABLE people FIELDS TERMINATED BY ',' ENCLOSED BY '\"' LINES TERMINATED BY '\\n' "
                   "IGNORE 1 LINES (id, name, @x) SET score = @x * 2"),
            "Records: 4  Deleted: 0  Skipped: 0  Warnings: 0");
  EXPECT_EQ(Answer(Run("SELECT id, name, score, note FROM people ORDER BY id")),
            "1|Smith, John|42|none;2|say \"hi\" and \"bye\"|10|none;3|plain|NULL|none;4|two\nlines|0|none");
}

TEST_F(LoadData, MySqlDefaultFormatLoadsWhatTheServerExportsInIt) {
  Ok("CREATE TABLE t (a INT, b VARCHAR(20), c VARCHAR(20))");
  const std::string file = Write("t.tsv", "1\tx\\ty\t\\N\n2\tback\\\\slash\t''\n");
  EXPECT_EQ(Loaded("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE t"),
            "Records: 2  Deleted: 0  Skipped: 0  Warnings: 0");
  EXPECT_EQ(Answer(Run("SELECT a, b, c FROM t ORDER BY a")), "1|x\ty|NULL;2|back\\slash|''");
  // LINES STARTING BY and TERMINATED BY both hold.
  Ok("DELETE FROM t");
  const std::string marked = Write("marked.txt", "junk>>5\tfive\tv;no marker;>>6\tsix\tw;");
  EXPECT_EQ(Loaded("LOAD DATA LOCAL INFILE '" + marked +
                   "' INTO TABLE t LINES STARTING BY '>>' TERMINATED BY ';'"),
            "Records: 2  Deleted: 0  Skipped: 0  Warnings: 0");
  EXPECT_EQ(Answer(Run("SELECT a, b, c FROM t ORDER BY a")), "5|five|v;6|six|w");
}

TEST_F(LoadData, DuplicatesFailIgnoreOrReplace) {
  Ok("CREATE TABLE k (id INT PRIMARY KEY, v VARCHAR(10))");
  Ok("INSERT INTO k VALUES (2, 'old')");
  const std::string local = Write("k.csv", "1,a\n2,b\n3,c\n");
  const std::string server = Write("Files/k.csv", "1,a\n2,b\n3,c\n");
  // A server file's duplicate fails the statement: none of its rows stay.
  const ClientReply refused = Run("LOAD DATA INFILE 'k.csv' INTO TABLE k FIELDS TERMINATED BY ','");
  EXPECT_EQ(refused.error, 1062u) << refused.message;
  EXPECT_EQ(Answer(Run("SELECT id, v FROM k ORDER BY id")), "2|old");
  // A LOCAL load passes duplicates over, as IGNORE does.
  EXPECT_EQ(Loaded("LOAD DATA LOCAL INFILE '" + local + "' INTO TABLE k FIELDS TERMINATED BY ','").substr(0, 41),
            "Records: 3  Deleted: 0  Skipped: 1  Warni");
  EXPECT_EQ(Answer(Run("SELECT id, v FROM k ORDER BY id")), "1|a;2|old;3|c");
  EXPECT_EQ(Loaded("LOAD DATA INFILE '" + server + "' REPLACE INTO TABLE k FIELDS TERMINATED BY ','"),
            "Records: 3  Deleted: 3  Skipped: 0  Warnings: 0");
  EXPECT_EQ(Answer(Run("SELECT id, v FROM k ORDER BY id")), "1|a;2|b;3|c");
}

TEST_F(LoadData, LinesOfTheWrongWidthWarnOrFail) {
  Ok("CREATE TABLE w (id INT PRIMARY KEY, name VARCHAR(10) DEFAULT 'none', n INT DEFAULT 7)");
  const std::string file = Write("w.csv", "1,a\n2\n3,c,9,extra\n");
  const ClientReply loaded = Run("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE w FIELDS TERMINATED BY ','");
  ASSERT_EQ(loaded.error, 0u) << loaded.message;
  // One warning for each column a line has no field for, one for a line cut.
  EXPECT_EQ(std::string(mysql_info(client_)), "Records: 3  Deleted: 0  Skipped: 0  Warnings: 4");
  const ClientReply warnings = Run("SHOW WARNINGS");
  ASSERT_EQ(warnings.rows.size(), 4u);
  EXPECT_EQ(warnings.rows[0][1], "1261");
  EXPECT_EQ(warnings.rows[0][2], "Row 1 doesn't contain data for all columns");
  EXPECT_EQ(warnings.rows[3][1], "1262");
  EXPECT_EQ(warnings.rows[3][2], "Row 3 was truncated; it contained more data than there were input columns");
  EXPECT_EQ(Answer(Run("SELECT id, name, n FROM w ORDER BY id")), "1|a|7;2|none|7;3|c|9");
  // In strict mode without IGNORE the short line fails the whole load.
  Ok("DELETE FROM w");
  Write("Files/w.csv", "1,a,1\n2\n");
  const ClientReply strict = Run("LOAD DATA INFILE 'w.csv' INTO TABLE w FIELDS TERMINATED BY ','");
  EXPECT_EQ(strict.error, 1261u) << strict.message;
  EXPECT_NE(strict.message.find("Row 2 doesn't contain data for all columns"), std::string::npos) << strict.message;
  EXPECT_EQ(One("SELECT COUNT(*) FROM w"), "0");
}

TEST_F(LoadData, HundredThousandRowsSurviveARestartAndAKill) {
  Ok("CREATE TABLE big (id INT PRIMARY KEY AUTO_INCREMENT, v INT, s VARCHAR(20))");
  std::string text;
  long long sum = 0;
  for (int i = 1; i <= 100000; ++i) {
    text += "\\N," + std::to_string(i * 3) + ",row " + std::to_string(i) + "\n";
    sum += i * 3;
  }
  const std::string file = Write("big.csv", text);
  EXPECT_EQ(Loaded("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE big FIELDS TERMINATED BY ','"),
            "Records: 100000  Deleted: 0  Skipped: 0  Warnings: 0");
  const auto check = [&] {
    EXPECT_EQ(One("SELECT COUNT(*) FROM big"), "100000");
    EXPECT_EQ(One("SELECT SUM(v) FROM big"), std::to_string(sum));
    EXPECT_EQ(One("SELECT s FROM big WHERE id = 77777"), "row 77777");
  };
  check();
  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  check();
  // A second load answered, then both services killed at once: every row
  // of it is there after the start.
  Ok("CREATE TABLE again (id INT PRIMARY KEY AUTO_INCREMENT, v INT, s VARCHAR(20))");
  mysql_close(client_);
  client_ = LocalClient();
  ASSERT_NE(client_, nullptr);
  EXPECT_EQ(Loaded("LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE again FIELDS TERMINATED BY ','"),
            "Records: 100000  Deleted: 0  Skipped: 0  Warnings: 0");
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM again").error == 0; }));
  EXPECT_EQ(One("SELECT COUNT(*) FROM again"), "100000");
  EXPECT_EQ(One("SELECT SUM(v) FROM again"), std::to_string(sum));
  check();
}

TEST_F(LoadData, ServerFilesStayInTheirFolderAndNeedTheFileRight) {
  Ok("CREATE TABLE s (a INT, b VARCHAR(100))");
  Write("Files/in.txt", "1\tinside\n");
  Write("outside.txt", "2\toutside\n");
  EXPECT_EQ(Loaded("LOAD DATA INFILE 'in.txt' INTO TABLE s"), "Records: 1  Deleted: 0  Skipped: 0  Warnings: 0");
  ExpectRefusals(
      {
          {"LOAD DATA INFILE '" + home_ + "outside.txt' INTO TABLE s", 1290, "secure-file-priv"},
          {"LOAD DATA INFILE '../outside.txt' INTO TABLE s", 1290, "secure-file-priv"},
          {"LOAD DATA INFILE '/etc/passwd' INTO TABLE s", 1290, "secure-file-priv"},
          {"LOAD DATA INFILE 'missing.txt' INTO TABLE s", 29, "missing.txt"},
          {"LOAD DATA INFILE 'in.txt' INTO TABLE nowhere", 1146, "nowhere"},
          {"LOAD DATA INFILE 'in.txt' INTO TABLE s FIELDS TERMINATED BY '' ENCLOSED BY ''", 1235, "fixed-width"},
          {"LOAD DATA INFILE 'in.txt' INTO TABLE s (a b)", 1064, "b)"},
      },
      [&] { return Answer(Run("SELECT a, b FROM s ORDER BY a")); });
  // An account without FILE reads no server file, but loads its own.
  Ok("CREATE USER 'loader'@'%' IDENTIFIED BY 'pw'");
  Ok("GRANT SELECT, INSERT ON shop.* TO 'loader'@'%'");
  MYSQL* loader = LocalClient("loader", "pw");
  ASSERT_NE(loader, nullptr);
  const ClientReply denied = Run(loader, "LOAD DATA INFILE 'in.txt' INTO TABLE s");
  EXPECT_EQ(denied.error, 1227u) << denied.message;
  const std::string own = Write("own.txt", "3\town\n");
  const ClientReply local = Run(loader, "LOAD DATA LOCAL INFILE '" + own + "' INTO TABLE s");
  EXPECT_EQ(local.error, 0u) << local.message;
  // Without INSERT on the table the load is refused like an INSERT.
  Ok("CREATE TABLE closed (a INT, b VARCHAR(100))");
  Ok("CREATE DATABASE other");
  Ok("CREATE TABLE other.closed (a INT, b VARCHAR(100))");
  const ClientReply no_insert = Run(loader, "LOAD DATA LOCAL INFILE '" + own + "' INTO TABLE other.closed");
  EXPECT_EQ(no_insert.error, 1142u) << no_insert.message;
  mysql_close(loader);
  // A client that did not allow local files is refused without a transfer,
  // and its connection goes on.
  MYSQL* plain = LocalClient("root", nullptr, false);
  ASSERT_NE(plain, nullptr);
  const ClientReply refused = Run(plain, "LOAD DATA LOCAL INFILE '" + own + "' INTO TABLE s");
  EXPECT_NE(refused.error, 0u);
  EXPECT_EQ(Answer(Run(plain, "SELECT COUNT(*) FROM s")), "2");
  mysql_close(plain);
  EXPECT_EQ(Answer(Run("SELECT a, b FROM s ORDER BY a")), "1|inside;3|own");
}

TEST_F(LoadData, StockClientLoadsALocalFile) {
  Ok("CREATE TABLE c (id INT PRIMARY KEY, label VARCHAR(20))");
  const std::string file = Write("c.csv", "1;\"one; first\"\n2;two\n");
  const CommandResult run = Client(password_, "--local-infile=1 -vv shop -e \"LOAD DATA LOCAL INFILE '" + file +
                                                  "' INTO TABLE c FIELDS TERMINATED BY ';' ENCLOSED BY '\\\"'\"");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Records: 2  Deleted: 0  Skipped: 0  Warnings: 0"), std::string::npos) << run.output;
  EXPECT_EQ(Answer(Run("SELECT id, label FROM c ORDER BY id")), "1|one; first;2|two");
}

}  // namespace
}  // namespace trelun::e2e
