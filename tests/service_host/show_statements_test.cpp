// SHOW and DESCRIBE as a stock client meets them: the statements that run
// as a query over a catalogue view, some through a derived table in FROM,
// with what they name (a table, a database, a LIKE pattern) and the
// session's current database deciding the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

class ShowStatements : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    // A new instance has no file for tables and keys yet; then two
    // databases, each with a table of its own.
    std::string failure;
    ASSERT_TRUE(RunSetupStatements({"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                    "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"},
                                   &failure))
        << failure;
    // The tests read what the stock client shows; the fixture's own
    // connection is not needed.
    mysql_close(client_);
    client_ = nullptr;
    Expect("", "CREATE DATABASE shop; CREATE DATABASE depot;"
               "CREATE TABLE shop.item (id int primary key, name varchar(20) not null default 'none', "
               "price decimal(10,2), KEY by_name (name));"
               "CREATE TABLE depot.bin (code int primary key)",
           "");
  }

  // Runs `statements` in batch mode with `database` as the login's (empty:
  // none) and expects exit code 0 and exactly `expected` as the output.
  void Expect(const std::string& database, const std::string& statements, const std::string& expected) {
    SCOPED_TRACE(statements);
    const CommandResult run = Client(password_, "-B " + database + " -e \"" + statements + "\"");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, expected);
  }
};

TEST_F(ShowStatements, ListDatabasesAndTheTablesOfTheOneNamedOrCurrent) {
  const CommandResult databases = Client(password_, "-B -N -e 'show databases'");
  ASSERT_EQ(databases.exit_code, 0) << databases.output;
  for (const char* name : {"information_schema\n", "shop\n", "depot\n"}) {
    EXPECT_NE(databases.output.find(name), std::string::npos) << name << " in " << databases.output;
  }
  struct Case {
    const char* database;
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      // The login's database, USE, and FROM each choose the database.
      {"shop", "show tables", "Tables_in_shop\nitem\n"},
      {"", "use depot; show tables", "Tables_in_depot\nbin\n"},
      {"shop", "show tables from depot", "Tables_in_depot\nbin\n"},
      {"shop", "select database()", "database()\nshop\n"},
      // The pattern filters the derived table's rows and, as MySQL shows
      // it, heads the column; WHERE leaves the heading plain.
      {"", "show databases like 'sh%'", "Database (sh%)\nshop\n"},
      {"shop", "show tables like 'x%'", ""},
      {"shop", "show tables like 'it%'", "Tables_in_shop (it%)\nitem\n"},
      {"", "show full tables from depot like 'b_n'", "Tables_in_depot (b_n)\tTable_type\nbin\tBASE TABLE\n"},
      {"shop", "show tables where Tables_in_shop like 'it%'", "Tables_in_shop\nitem\n"},
  };
  for (const Case& c : cases) Expect(c.database, c.sql, c.expected);
}

TEST_F(ShowStatements, DescribeAndShowColumnsListTheColumnsAsTheyWereCreated) {
  const std::string columns =
      "Field\tType\tNull\tKey\tDefault\tExtra\n"
      "id\tint(11)\tNO\tPRI\tNULL\t\n"
      "name\tvarchar(20)\tNO\tMUL\tnone\t\n"
      "price\tdecimal(10,2)\tYES\t\tNULL\t\n";
  struct Case {
    const char* database;
    const char* sql;
    std::string expected;
  };
  const Case cases[] = {
      {"shop", "describe item", columns},
      {"", "describe shop.item", columns},
      {"depot", "show columns from item from shop", columns},
      {"shop", "show columns from item like 'p%'",
       "Field\tType\tNull\tKey\tDefault\tExtra\nprice\tdecimal(10,2)\tYES\t\tNULL\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const CommandResult run = Client(password_, std::string("-B ") + c.database + " -e \"" + c.sql + "\"");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.substr(0, c.expected.size()), c.expected);
  }
  // One row per key column, each key named with its uniqueness.
  const CommandResult keys = Client(password_, "-B shop -e 'show index from item'");
  ASSERT_EQ(keys.exit_code, 0) << keys.output;
  const std::string heading = "Table\tNon_unique\tKey_name\tSeq_in_index\tColumn_name\t";
  EXPECT_EQ(keys.output.rfind(heading, 0), 0u) << keys.output;
  const size_t primary = keys.output.find("\nitem\t0\tPRIMARY\t1\tid\t");
  const size_t by_name = keys.output.find("\nitem\t1\tby_name\t1\tname\t");
  EXPECT_NE(primary, std::string::npos) << keys.output;
  EXPECT_NE(by_name, std::string::npos) << keys.output;
  // A table of another database is not found through the current one.
  const CommandResult missing = Client(password_, "-B depot -e 'describe item'");
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.output.find("1146"), std::string::npos) << missing.output;
}

// What object mappers and dump tools read to learn the keys: one row per
// key column under the table's schema; KEY_COLUMN_USAGE holds the primary
// and unique keys only.
TEST_F(ShowStatements, InformationSchemaListsTheKeysOfEachTable) {
  Expect("", "create table shop.pair (a int not null, b int, c int, primary key (a), unique key ab (b, c))", "");
  Expect("",
         "select table_name, non_unique, index_name, seq_in_index, column_name, nullable "
         "from information_schema.statistics where table_schema = 'shop' "
         "order by table_name, index_name, seq_in_index",
         "table_name\tnon_unique\tindex_name\tseq_in_index\tcolumn_name\tnullable\n"
         "item\t1\tby_name\t1\tname\t\n"
         "item\t0\tPRIMARY\t1\tid\t\n"
         "pair\t0\tab\t1\tb\tYES\n"
         "pair\t0\tab\t2\tc\tYES\n"
         "pair\t0\tPRIMARY\t1\ta\t\n");
  Expect("",
         "select constraint_name, table_schema, table_name, column_name, ordinal_position "
         "from information_schema.key_column_usage order by table_schema, table_name, constraint_name, "
         "ordinal_position",
         "constraint_name\ttable_schema\ttable_name\tcolumn_name\tordinal_position\n"
         "PRIMARY\tdepot\tbin\tcode\t1\n"
         "PRIMARY\tshop\titem\tid\t1\n"
         "ab\tshop\tpair\tb\t1\n"
         "ab\tshop\tpair\tc\t2\n"
         "PRIMARY\tshop\tpair\ta\t1\n");
  Expect("",
         "select constraint_schema, table_name, constraint_name, constraint_type "
         "from information_schema.table_constraints where table_schema = 'shop' order by table_name, constraint_name",
         "constraint_schema\ttable_name\tconstraint_name\tconstraint_type\n"
         "shop\titem\tPRIMARY\tPRIMARY KEY\n"
         "shop\tpair\tab\tUNIQUE\n"
         "shop\tpair\tPRIMARY\tPRIMARY KEY\n");
  // No foreign key is built: REFERENTIAL_CONSTRAINTS answers its columns and no row.
  Expect("",
         "select constraint_name, update_rule, delete_rule, referenced_table_name "
         "from information_schema.referential_constraints where constraint_schema = 'shop'",
         "");
  // SHOW STATUS and SHOW VARIABLES name their columns as MySQL does, and a
  // monitor finds the open connections.
  Expect("", "show status like 'Threads_connected'", "Variable_name\tValue\nThreads_connected\t1\n");
  Expect("", "show variables like 'autocommit'", "Variable_name\tValue\nautocommit\tON\n");
}

// A key's cardinality is its number of distinct values: the row count for
// a primary or unique key's whole column list, and after ANALYZE TABLE the
// columns' distinct counts (NULL counting as one value), never above the
// rows; NULL while no statistics give a figure. Every key showed 1.
TEST_F(ShowStatements, KeyCardinalityCountsTheDistinctValues) {
  Expect("shop",
         "create table k (id int primary key, a int, b int, key ka (a), key kab (a, b), unique key ub (b, a));"
         "insert into k values (1,1,1),(2,1,2),(3,2,3),(4,2,4),(5,3,5),(6,3,6),(7,NULL,7),(8,NULL,8)",
         "");
  const std::string before =
      "Key_name\tSeq_in_index\tCardinality\n"
      "PRIMARY\t1\t8\nub\t1\tNULL\nub\t2\t8\nka\t1\tNULL\nkab\t1\tNULL\nkab\t2\tNULL\n";
  const std::string after =
      "Key_name\tSeq_in_index\tCardinality\n"
      "PRIMARY\t1\t8\nub\t1\t8\nub\t2\t8\nka\t1\t4\nkab\t1\t4\nkab\t2\t8\n";
  auto shown = [&](const std::string& expected) {
    const CommandResult run = Client(password_, "-B shop -e \"show index from k\"");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Key_name, Seq_in_index and Cardinality of each line.
    std::istringstream lines(run.output);
    std::string line;
    std::string picked;
    while (std::getline(lines, line)) {
      std::vector<std::string> cells;
      std::istringstream fields(line);
      for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
      ASSERT_GE(cells.size(), 7u) << line;
      picked += cells[2] + "\t" + cells[3] + "\t" + cells[6] + "\n";
    }
    EXPECT_EQ(picked, expected);
  };
  shown(before);
  Expect("shop", "analyze table k", "Table\tOp\tMsg_type\tMsg_text\nshop.k\tanalyze\tstatus\tOK\n");
  shown(after);
  Expect("",
         "select index_name, seq_in_index, cardinality from information_schema.statistics "
         "where table_schema = 'shop' and table_name = 'k' order by index_name, seq_in_index",
         "index_name\tseq_in_index\tcardinality\nka\t1\t4\nkab\t1\t4\nkab\t2\t8\n"
         "PRIMARY\t1\t8\nub\t1\t8\nub\t2\t8\n");
  // Rows added later count in the unique key at once.
  Expect("shop", "insert into k values (9, 4, 9)", "");
  const CommandResult run = Client(password_, "-B -N shop -e \"show index from k\"");
  EXPECT_NE(run.output.find("PRIMARY\t1\tid\tA\t9\t"), std::string::npos) << run.output;
}

// SHOW GRANTS in each form a client sends: the account's GRANT statement,
// and MySQL's 1141 for an account that does not exist.
TEST_F(ShowStatements, ShowGrantsWritesTheAccountsGrantStatement) {
  const std::string root = "Note\nGRANT ALL PRIVILEGES ON *.* TO 'root'@'localhost' WITH GRANT OPTION\n";
  for (const char* form : {"show grants", "show grants for current_user()", "show grants for root@localhost",
                           "show grants for 'root'@'localhost'"}) {
    Expect("", form, root);
  }
  for (const char* form : {"show grants for nobody@localhost", "show grants for root"}) {
    const CommandResult run = Client(password_, std::string("-B -e \"") + form + "\"");
    EXPECT_NE(run.exit_code, 0) << form;
    EXPECT_NE(run.output.find("1141"), std::string::npos) << run.output;
  }
}

TEST_F(ShowStatements, ShowCreateTableWritesAStatementThatMakesTheSameTableAgain) {
  const std::string item =
      "CREATE TABLE `item` (\\n"
      "  `id` int(11) NOT NULL,\\n"
      "  `name` varchar(20) NOT NULL DEFAULT 'none',\\n"
      "  `price` decimal(10,2) DEFAULT NULL,\\n"
      "  PRIMARY KEY (`id`),\\n"
      "  KEY `by_name` (`name`)\\n"
      ") ENGINE=InnoDB DEFAULT CHARSET=utf8";
  Expect("shop", "show create table item", "Table\tCreate Table\nitem\t" + item + "\n");
  Expect("depot", "show create table shop.item", "Table\tCreate Table\nitem\t" + item + "\n");
  // The text run in another database makes a table that shows the same.
  const CommandResult text = Client(password_, "-B -N -r shop -e 'show create table item'");
  ASSERT_EQ(text.exit_code, 0) << text.output;
  const size_t tab = text.output.find('\t');
  ASSERT_NE(tab, std::string::npos) << text.output;
  const std::string statement = text.output.substr(tab + 1);
  const std::string file = home_ + "item.sql";
  std::ofstream(file, std::ios::trunc) << statement << ";\n";
  const CommandResult made = Client(password_, "depot < " + file);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  Expect("depot", "show create table item", "Table\tCreate Table\nitem\t" + item + "\n");
  // A TIMESTAMP that takes NULL says so, as MySQL writes it (a TIMESTAMP
  // is NOT NULL unless it says NULL).
  Expect("shop", "create table stamp (a timestamp null default null, b timestamp not null default '2024-01-01 00:00:00')",
         "");
  Expect("shop", "show create table stamp",
         "Table\tCreate Table\nstamp\tCREATE TABLE `stamp` (\\n"
         "  `a` timestamp NULL DEFAULT NULL,\\n"
         "  `b` timestamp NOT NULL DEFAULT '2024-01-01 00:00:00'\\n"
         ") ENGINE=InnoDB DEFAULT CHARSET=utf8\n");
  // A missing table is named in the error.
  const CommandResult missing = Client(password_, "-B shop -e 'show create table nothing'");
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.output.find("1146"), std::string::npos) << missing.output;
}

// Keys are shown as MySQL shows them, whatever order they were made in:
// the primary key, the unique keys, then the others, each in the order
// they were made (a key added later comes last of its kind); SHOW INDEX
// follows the same order.
TEST_F(ShowStatements, KeysAreShownPrimaryThenUniqueThenTheRestInTheOrderTheyWereMade) {
  Expect("shop",
         "create table keyed (a int, b int, c int not null, d int, key kb (b), unique key ua (a), key kd (d), "
         "primary key (c), unique key ud (d))",
         "");
  Expect("shop", "alter table keyed add key ke (a, b)", "");
  Expect("shop", "show create table keyed",
         "Table\tCreate Table\nkeyed\tCREATE TABLE `keyed` (\\n"
         "  `a` int(11) DEFAULT NULL,\\n"
         "  `b` int(11) DEFAULT NULL,\\n"
         "  `c` int(11) NOT NULL,\\n"
         "  `d` int(11) DEFAULT NULL,\\n"
         "  PRIMARY KEY (`c`),\\n"
         "  UNIQUE KEY `ua` (`a`),\\n"
         "  UNIQUE KEY `ud` (`d`),\\n"
         "  KEY `kb` (`b`),\\n"
         "  KEY `kd` (`d`),\\n"
         "  KEY `ke` (`a`,`b`)\\n"
         ") ENGINE=InnoDB DEFAULT CHARSET=utf8\n");
  const CommandResult shown = Client(password_, "-B -N shop -e 'show index from keyed'");
  ASSERT_EQ(shown.exit_code, 0) << shown.output;
  std::string names;
  std::istringstream lines(shown.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream cells(line);
    std::string table, non_unique, name;
    cells >> table >> non_unique >> name;
    names += name + " ";
  }
  EXPECT_EQ(names, "PRIMARY ua ud kb kd ke ke ");
  // A change that copies the table keeps the order.
  Expect("shop", "alter table keyed modify b bigint, add unique key uz (b), drop key kb", "");
  const CommandResult copied = Client(password_, "-B -N -r shop -e 'show create table keyed'");
  ASSERT_EQ(copied.exit_code, 0) << copied.output;
  const std::string keys = copied.output.substr(copied.output.find("PRIMARY"));
  EXPECT_EQ(keys.substr(0, keys.find("\n)")),
            "PRIMARY KEY (`c`),\n  UNIQUE KEY `ua` (`a`),\n  UNIQUE KEY `ud` (`d`),\n  UNIQUE KEY `uz` (`b`),\n"
            "  KEY `kd` (`d`),\n  KEY `ke` (`a`,`b`)");
}

// What a dump reads besides the columns: the counter's next value of a
// table with an auto-increment column once it is past 1 (and the table
// made from that text goes on there), and the database statement guarded
// with IF NOT EXISTS.
TEST_F(ShowStatements, ShowCreateGivesTheCounterAndTheGuardedDatabase) {
  const std::string head = "Table\tCreate Table\nseq\tCREATE TABLE `seq` (\\n"
                           "  `id` int(11) NOT NULL AUTO_INCREMENT,\\n"
                           "  `v` int(11) DEFAULT NULL,\\n"
                           "  PRIMARY KEY (`id`)\\n)";
  Expect("shop", "CREATE TABLE seq (id int auto_increment primary key, v int); show create table seq",
         head + " ENGINE=InnoDB DEFAULT CHARSET=utf8\n");
  Expect("shop", "INSERT INTO seq (v) VALUES (1), (2), (3); show create table seq",
         head + " ENGINE=InnoDB AUTO_INCREMENT=4 DEFAULT CHARSET=utf8\n");
  Expect("shop", "INSERT INTO seq VALUES (10, 4); show create table seq",
         head + " ENGINE=InnoDB AUTO_INCREMENT=11 DEFAULT CHARSET=utf8\n");
  const CommandResult text = Client(password_, "-B -N -r shop -e 'show create table seq'");
  ASSERT_EQ(text.exit_code, 0) << text.output;
  const std::string file = home_ + "seq.sql";
  std::ofstream(file, std::ios::trunc) << text.output.substr(text.output.find('\t') + 1) << ";\n"
                                       << "INSERT INTO seq (v) VALUES (5);\n";
  const CommandResult made = Client(password_, "depot < " + file);
  ASSERT_EQ(made.exit_code, 0) << made.output;
  Expect("depot", "SELECT id, v FROM seq", "id\tv\n11\t5\n");

  Expect("", "show create database if not exists shop",
         "Database\tCreate Database\nshop\tCREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop` "
         "/*!40100 DEFAULT CHARACTER SET utf8 */\n");
  Expect("", "SHOW CREATE SCHEMA IF NOT EXISTS depot",
         "Database\tCreate Database\ndepot\tCREATE DATABASE /*!32312 IF NOT EXISTS*/ `depot` "
         "/*!40100 DEFAULT CHARACTER SET utf8 */\n");
  const CommandResult missing = Client(password_, "-B -e 'show create database if not exists nothing'");
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.output.find("1049"), std::string::npos) << missing.output;
}

TEST_F(ShowStatements, ServerDescriptionsAndCreateDatabaseGiveTheirRows) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"show create database shop",
       "Database\tCreate Database\nshop\tCREATE DATABASE `shop` /*!40100 DEFAULT CHARACTER SET utf8 */\n"},
      {"show create schema depot",
       "Database\tCreate Database\ndepot\tCREATE DATABASE `depot` /*!40100 DEFAULT CHARACTER SET utf8 */\n"},
      {"show engines", nullptr},
      {"show character set like 'utf8%'", nullptr},
      {"show collation like 'latin1_s%'", nullptr},
  };
  for (const Case& c : cases) {
    if (c.expected != nullptr) {
      Expect("", c.sql, c.expected);
      continue;
    }
    SCOPED_TRACE(c.sql);
    const CommandResult run = Client(password_, std::string("-B -N -e \"") + c.sql + "\"");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_FALSE(run.output.empty());
  }
  const CommandResult engines = Client(password_, "-B -N -e 'show engines'");
  EXPECT_EQ(engines.output.substr(0, engines.output.find('\n')),
            "Trelun\tDEFAULT\tSupports transactions, row-level locking\tYES\tNO\tNO");
  const CommandResult charsets = Client(password_, "-B -N -e \"show character set like 'utf8%'\"");
  EXPECT_EQ(std::count(charsets.output.begin(), charsets.output.end(), '\n'), 2) << charsets.output;
  const CommandResult collations = Client(password_, "-B -N -e \"show collation like 'latin1_s%'\"");
  EXPECT_EQ(std::count(collations.output.begin(), collations.output.end(), '\n'), 2) << collations.output;
  // A database that does not exist is named in the error.
  const CommandResult missing = Client(password_, "-B -e 'show create database nothing'");
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_NE(missing.output.find("1049"), std::string::npos) << missing.output;
}

TEST_F(ShowStatements, ProcessListShowsTheSessionRunningItsCommand) {
  // The reader's own row: its id, account, client, database, command.
  const CommandResult run = Client(password_, "-B -N shop -e 'select connection_id(); show processlist'");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string id = run.output.substr(0, run.output.find('\n'));
  ASSERT_FALSE(id.empty()) << run.output;
  const std::string own = "\n" + id + "\troot@";
  const size_t row = run.output.find(own);
  ASSERT_NE(row, std::string::npos) << run.output;
  const std::string line = run.output.substr(row + 1, run.output.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find("\t127.0.0.1:"), std::string::npos) << line;
  EXPECT_NE(line.find("\tshop\tQuery\t"), std::string::npos) << line;
  EXPECT_NE(line.find("\tstarting\t"), std::string::npos) << line;
  // information_schema's name for it reads the same rows.
  Expect("", "select count(*) > 0 from information_schema.processlist where id = connection_id()",
         "count(*) > 0\n1\n");
}

TEST_F(ShowStatements, NowIsTheTimeOfTheStatementNotOfTheLogin) {
  // Each statement of a connection reads its own start: after a two-second
  // sleep NOW() has moved by at least two seconds.
  Expect("",
         "select unix_timestamp(now()) into @first; select sleep(2); "
         "select unix_timestamp(now()) - @first >= 2 as moved",
         "sleep(2)\n0\nmoved\n1\n");
}

}  // namespace
}  // namespace trelun::e2e
