// CREATE VIEW through the built-in kind parsers: the view record, the
// options, the column names and the SELECT found in the statement text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/tests/ddl_dispatch/dispatch_fixture.h"

namespace trelun {
namespace {

// Parses whole CREATE VIEW statements with the built-in kinds and follows the handles from the
// first record to the view record, and from there to its schema, options, column names and
// statement text. The SELECT is not stored as a text of its own: the record holds an offset and a
// length into the copied statement, and Select cuts it out again. SetUp has to run the base set-up
// first, because that installs the recording table which is then replaced by null. The helpers
// read the arena as the last Parse left it, so they have to be used before the next one.
class CreateViewTest : public testing::DispatchFixture {
 protected:
  void SetUp() override {
    DispatchFixture::SetUp();
    parser_.parsers = nullptr;  // the built-in kinds
  }
  CreateViewRecord View() {
    const CreateRecord create = Read<CreateRecord>(First());
    EXPECT_EQ(create.kind, kCreateKindView);
    return Read<CreateViewRecord>(create.definition);
  }
  // The SELECT as the record places it in the statement's copy.
  std::string Select(const CreateViewRecord& view) {
    const std::string text = Text(view.text);
    // The stored length has to match the NUL-terminated copy, or the offsets could refer to a
    // different text than the one read here.
    EXPECT_EQ(text.size(), view.text_length);
    return text.substr(view.select_offset, view.select_length);
  }
  std::vector<std::string> Columns(const CreateViewRecord& view) {
    std::vector<std::string> names;
    // The names lie in equal slots of kViewColumnNameRoom bytes behind one handle: for (x, `y y`)
    // the first is read at column_names and the second one slot further on.
    for (uint32_t k = 0; k < view.column_count; ++k) names.push_back(Text(view.column_names + k * kViewColumnNameRoom));
    return names;
  }
};

TEST_F(CreateViewTest, RecordsNameOptionsColumnsAndTheSelectAsWritten) {
  struct Case {
    const char* sql;
    const char* name;
    const char* schema;  // "" none
    const char* select;
    std::vector<std::string> columns;
    uint8_t or_replace;
    int algorithm;  // -1: no options record
    int security;
  };
  // A check option at the end is left out of the SELECT, together with the blanks before it, while
  // a leading WITH that opens a common table expression stays. Parentheses around the whole SELECT
  // are dropped, inner ones kept. OR REPLACE alone creates no options record, but ALGORITHM,
  // DEFINER or SQL SECURITY does. In that record algorithm is 0 when not named, 1 for MERGE and 2
  // for TEMPTABLE, and security is 1 for INVOKER and 0 otherwise.
  const Case cases[] = {
      {"CREATE VIEW v AS SELECT a FROM t", "v", "", "SELECT a FROM t", {}, 0, -1, 0},
      {"create or replace view V as select 1", "V", "", "select 1", {}, 1, -1, 0},
      {"CREATE VIEW v AS SELECT a FROM t WITH CHECK OPTION", "v", "", "SELECT a FROM t", {}, 0, -1, 0},
      {"CREATE VIEW v AS SELECT a FROM t  WITH LOCAL CHECK OPTION", "v", "", "SELECT a FROM t", {}, 0, -1, 0},
      {"CREATE VIEW v AS SELECT a FROM t WITH CASCADED CHECK OPTION", "v", "", "SELECT a FROM t", {}, 0, -1, 0},
      {"CREATE VIEW v AS (SELECT a FROM (SELECT 1 AS a) d)", "v", "", "SELECT a FROM (SELECT 1 AS a) d", {}, 0, -1, 0},
      {"CREATE VIEW v AS ( SELECT 1 AS a ) WITH CHECK OPTION", "v", "", "SELECT 1 AS a", {}, 0, -1, 0},
      {"CREATE VIEW v AS WITH c AS (SELECT 1 AS n) SELECT n FROM c", "v", "",
       "WITH c AS (SELECT 1 AS n) SELECT n FROM c", {}, 0, -1, 0},
      {"CREATE VIEW d1.`my view` (x, `y y`) AS SELECT a, b FROM t", "my view", "d1", "SELECT a, b FROM t",
       {"x", "y y"}, 0, -1, 0},
      {"CREATE ALGORITHM = MERGE VIEW v AS SELECT 1", "v", "", "SELECT 1", {}, 0, 1, 0},
      {"CREATE ALGORITHM=TEMPTABLE SQL SECURITY INVOKER VIEW v AS SELECT 1", "v", "", "SELECT 1", {}, 0, 2, 1},
      {"CREATE OR REPLACE DEFINER = CURRENT_USER SQL SECURITY INVOKER VIEW v AS SELECT 1", "v", "", "SELECT 1", {},
       1, 0, 1},
      {"CREATE DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v` AS select 1 AS `a`", "v", "",
       "select 1 AS `a`", {}, 0, 0, 0},
      {"CREATE DEFINER = u VIEW v AS SELECT 1", "v", "", "SELECT 1", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    const CreateViewRecord view = View();
    EXPECT_STREQ(view.name, c.name);
    EXPECT_EQ(view.schema != 0 ? Text(view.schema) : std::string(), c.schema);
    EXPECT_EQ(Select(view), c.select);
    EXPECT_EQ(Columns(view), c.columns);
    EXPECT_EQ(view.or_replace, c.or_replace);
    if (c.algorithm < 0) {
      EXPECT_EQ(view.options, 0u);
      // Without an options record the handle is 0 and there is nothing further to read.
      continue;
    }
    ASSERT_NE(view.options, 0u);
    const ViewOptions options = Read<ViewOptions>(view.options);
    EXPECT_EQ(options.algorithm, c.algorithm);
    EXPECT_EQ(options.security, c.security);
  }
}

TEST_F(CreateViewTest, RefusesMisplacedWords) {
  struct Case {
    const char* sql;
    int32_t rc;
  };
  // A statement that ends right after AS gives 510, while the other faults give 504. A column list
  // may not be empty, needs commas and has to be closed before AS, and the check option has to be
  // complete and the last thing in the statement.
  const Case cases[] = {
      {"CREATE OR VIEW v AS SELECT 1", 504},
      {"CREATE ALGORITHM MERGE VIEW v AS SELECT 1", 504},
      {"CREATE ALGORITHM = FAST VIEW v AS SELECT 1", 504},
      {"CREATE SQL SECURITY NOBODY VIEW v AS SELECT 1", 504},
      {"CREATE DEFINER VIEW v AS SELECT 1", 504},
      {"CREATE VIEW v AS", 510},
      {"CREATE VIEW", 504},
      {"CREATE VIEW v AS 1", 504},
      {"CREATE VIEW v SELECT 1", 504},
      {"CREATE VIEW v (a, b AS SELECT 1", 504},
      {"CREATE VIEW v () AS SELECT 1", 504},
      {"CREATE VIEW v (a b) AS SELECT 1, 2", 504},
      {"CREATE VIEW v AS SELECT 1 WITH CHECK OPTION x", 504},
      {"CREATE VIEW v AS SELECT 1 WITH CHECK", 504},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
}

}  // namespace
}  // namespace trelun
