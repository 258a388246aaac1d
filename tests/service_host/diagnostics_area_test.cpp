// What a MySQL client reads about its last statement through libmariadb:
// the warning count of the OK and EOF packets, SHOW WARNINGS and SHOW
// ERRORS, @@warning_count and @@error_count; which statements clear the
// list and which read it; max_error_count; and the conversions that warn,
// or refuse the statement when the session's sql_mode is strict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

using Reply = ClientReply;

class DiagnosticsArea : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    const Reply reply =
        Run("CREATE TABLE item (id int primary key, qty int, price double, cost decimal(8,2), code varchar(4), "
            "sold_on date, small tinyint)");
    ASSERT_EQ(reply.error, 0u) << reply.message;
    const Reply tag = Run("CREATE TABLE tag (id int primary key, label varchar(8) not null)");
    ASSERT_EQ(tag.error, 0u) << tag.message;
  }

  // SHOW WARNINGS as "Level Code Message" lines.
  std::vector<std::string> Warnings(const std::string& statement = "SHOW WARNINGS") { return WarningLines(statement); }
};

TEST_F(DiagnosticsArea, StatementsCountTheirConditionsAndShowWarningsListsThem) {
  ASSERT_EQ(Run("SET sql_mode = ''").error, 0u);
  struct Case {
    const char* statement;
    unsigned warnings;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"SELECT 1/0", 1, {"Warning 1365 Division by 0"}},
      {"SELECT 5 MOD 0, 2/0", 2, {"Warning 1365 Division by 0", "Warning 1365 Division by 0"}},
      {"SELECT CAST('abc' AS SIGNED)", 1, {"Warning 1292 Truncated incorrect INTEGER value: 'abc'"}},
      {"SELECT CAST(' 42 ' AS SIGNED), 6/3, '7' + 1", 0, {}},
      {"SELECT 'pq' * 2", 1, {"Warning 1292 Truncated incorrect DOUBLE value: 'pq'"}},
      {"SELECT 7 = '7x', 7 = '7'", 1, {"Warning 1292 Truncated incorrect DOUBLE value: '7x'"}},
      // Outside strict mode a text a numeric column cannot take is stored
      // as the number it begins with, and said so.
      {"INSERT INTO item (id, qty) VALUES (1, 'abc')",
       1,
       {"Warning 1366 Incorrect integer value: 'abc' for column 'qty' at row 1"}},
      {"INSERT INTO item (id, qty, price) VALUES (2, '12abc', 1.5), (3, 4, 'x')",
       2,
       {"Warning 1265 Data truncated for column 'qty' at row 1",
        "Warning 1366 Incorrect double value: 'x' for column 'price' at row 2"}},
      {"INSERT INTO item (id, code) VALUES (4, 'abcdef')", 1, {"Warning 1265 Data truncated for column 'code' at row 1"}},
      {"INSERT INTO item (id, qty, cost) VALUES (5, '7', '2.50')", 0, {}},
      {"INSERT INTO item (id, sold_on) VALUES (6, '2024-13-45')",
       1,
       {"Warning 1292 Incorrect date value: '2024-13-45' for column 'sold_on' at row 1"}},
      {"INSERT INTO item (id, sold_on) VALUES (7, '2024-02-29')", 0, {}},
      // A number beyond the column's range is brought to its nearer end.
      {"INSERT INTO item (id, qty, small) VALUES (8, 99999999999, -300)",
       2,
       {"Warning 1264 Out of range value for column 'qty' at row 1",
        "Warning 1264 Out of range value for column 'small' at row 1"}},
      // What MySQL passes over with a note or a warning of its own.
      {"DROP TABLE IF EXISTS no_such_table", 1, {"Note 1051 Unknown table 'shop.no_such_table'"}},
      {"INSERT INTO tag (id) VALUES (1)", 1, {"Warning 1364 Field 'label' doesn't have a default value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const Reply reply = Run(c.statement);
    ASSERT_EQ(reply.error, 0u) << reply.message;
    EXPECT_EQ(reply.warnings, c.warnings);
    const std::vector<std::string> listed = Warnings();
    EXPECT_EQ(listed.size(), c.listed.size());
    for (size_t i = 0; i < listed.size() && i < c.listed.size(); ++i) {
      EXPECT_EQ(listed[i].substr(0, c.listed[i].size()), c.listed[i]) << listed[i];
    }
  }
  // What the stores kept: the number each text began with, the zero date
  // for a text that is no date (as MariaDB keeps it).
  const Reply stored = Run("SELECT id, qty, price, code, sold_on FROM item WHERE id < 8 ORDER BY id");
  ASSERT_EQ(stored.error, 0u) << stored.message;
  const std::vector<std::vector<std::string>> expected = {{"1", "0", "NULL", "NULL", "NULL"},
                                                          {"2", "12", "1.5", "NULL", "NULL"},
                                                          {"3", "4", "0", "NULL", "NULL"},
                                                          {"4", "NULL", "NULL", "abcd", "NULL"},
                                                          {"5", "7", "NULL", "NULL", "NULL"},
                                                          {"6", "NULL", "NULL", "NULL", "0000-00-00"},
                                                          {"7", "NULL", "NULL", "NULL", "2024-02-29"}};
  EXPECT_EQ(stored.rows, expected);
  const Reply clamped = Run("SELECT qty, small FROM item WHERE id = 8");
  EXPECT_EQ(clamped.rows, (std::vector<std::vector<std::string>>{{"2147483647", "-128"}}));
}

TEST_F(DiagnosticsArea, StrictModeRefusesATextANumericColumnCannotTake) {
  struct Case {
    const char* statement;
    unsigned error;
    const char* message_part;
  };
  const Case cases[] = {
      {"INSERT INTO item (id, qty) VALUES (9, 'abc')", 1366, "Incorrect integer value: 'abc' for column 'qty' at row 1"},
      {"INSERT INTO item (id, qty) VALUES (10, 1), (11, '5 apples')", 1265, "for column 'qty' at row 2"},
      {"INSERT INTO item (id, cost) VALUES (12, '')", 1366, "Incorrect decimal value: '' for column 'cost'"},
      {"UPDATE item SET price = 'cheap' WHERE id = 1", 1366, "Incorrect double value: 'cheap'"},
      {"INSERT INTO item (id, sold_on) VALUES (13, 'soon')", 1292,
       "Incorrect date value: 'soon' for column 'sold_on' at row 1"},
      {"INSERT INTO item (id, small) VALUES (14, 128)", 1264, "Out of range value for column 'small'"},
  };
  ASSERT_EQ(Run("INSERT INTO item (id, qty) VALUES (1, 1)").error, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const Reply reply = Run(c.statement);
    EXPECT_EQ(reply.error, c.error) << reply.message;
    EXPECT_NE(reply.message.find(c.message_part), std::string::npos) << reply.message;
    // The error is the statement's one condition, there for SHOW ERRORS.
    const std::vector<std::string> errors = Warnings("SHOW ERRORS");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Error " + std::to_string(c.error) + " ", 0), 0u) << errors[0];
  }
  // A bit literal is the number of its bits, never a text to read.
  const Reply bits = Run("INSERT INTO item (id, qty) VALUES (2, b'101')");
  EXPECT_EQ(bits.error, 0u) << bits.message;
  EXPECT_EQ(bits.warnings, 0u);
  // Nothing of the refused statements stayed; the rows outside them did.
  const Reply rows = Run("SELECT id, qty, price FROM item ORDER BY id");
  ASSERT_EQ(rows.error, 0u) << rows.message;
  EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{{"1", "1", "NULL"}, {"2", "5", "NULL"}}));
}

TEST_F(DiagnosticsArea, ANonDiagnosticStatementClearsTheListAndShowWarningsKeepsIt) {
  ASSERT_EQ(Run("SELECT 1/0").warnings, 1u);
  // SHOW WARNINGS, SHOW COUNT(*) WARNINGS and SHOW ERRORS read the list
  // without clearing it and raise nothing of their own.
  for (int i = 0; i < 2; ++i) {
    const Reply shown = Run("SHOW WARNINGS");
    EXPECT_EQ(shown.warnings, 0u);
    EXPECT_EQ(shown.rows.size(), 1u);
  }
  EXPECT_EQ(Warnings("SHOW COUNT(*) WARNINGS"), std::vector<std::string>{"1"});
  EXPECT_TRUE(Warnings("SHOW ERRORS").empty());
  // @@warning_count tells the count of the statement before it; being a
  // SELECT, it clears the list.
  EXPECT_EQ(Warnings("SELECT @@warning_count, @@error_count"), std::vector<std::string>{"1 0"});
  EXPECT_TRUE(Warnings().empty());

  // A failed statement's error is listed by both; the next statement clears it.
  EXPECT_EQ(Run("SELECT nothing FROM no_such_table").error, 1146u);
  const std::vector<std::string> errors = Warnings("SHOW ERRORS");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error 1146 ", 0), 0u) << errors[0];
  EXPECT_EQ(Warnings(), errors);
  EXPECT_EQ(Warnings("SELECT @@error_count"), std::vector<std::string>{"1"});
  EXPECT_EQ(Run("SELECT 1").warnings, 0u);
  EXPECT_TRUE(Warnings("SHOW ERRORS").empty());
}

TEST_F(DiagnosticsArea, MaxErrorCountBoundsTheListButNotTheCount) {
  const std::string many = "SELECT 1/0, 2/0, 3/0, 4/0, 5/0";
  struct Case {
    const char* setting;
    size_t listed;
  };
  const Case cases[] = {{"SET max_error_count = 2", 2}, {"SET max_error_count = 0", 0}, {"SET max_error_count = 64", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_EQ(Run(c.setting).error, 0u);
    EXPECT_EQ(Run(many).warnings, 5u);
    EXPECT_EQ(Warnings().size(), c.listed);
    EXPECT_EQ(Warnings("SELECT @@warning_count"), std::vector<std::string>{"5"});
  }
  EXPECT_EQ(Warnings("SELECT @@max_error_count"), std::vector<std::string>{"64"});
}

}  // namespace
}  // namespace trelun::e2e
