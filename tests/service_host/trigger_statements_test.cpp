// Trigger statements as a stock client meets them, against both services
// of a new instance. Triggers cannot be made yet: CREATE TRIGGER is refused
// and leaves the table as it was, and DROP TRIGGER answers for a name that
// names no trigger as MySQL does (1360, a note with IF EXISTS).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kTriggerDoesNotExist = 1360;

class TriggerStatements : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE item (id INT PRIMARY KEY, qty INT)"));
  }
};

TEST_F(TriggerStatements, DropTriggerOfANameThatNamesNoTrigger) {
  struct Case {
    const char* statement;
    unsigned error;
    unsigned warnings;
  };
  const Case cases[] = {
      {"DROP TRIGGER no_such_trigger", kTriggerDoesNotExist, 0},
      {"DROP TRIGGER shop.no_such_trigger", kTriggerDoesNotExist, 0},
      {"DROP TRIGGER no_such_database.no_such_trigger", kTriggerDoesNotExist, 0},
      {"DROP TRIGGER IF EXISTS no_such_trigger", 0, 1},
      {"DROP TRIGGER IF EXISTS no_such_database.no_such_trigger", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, c.error) << reply.message;
    if (c.error != 0) continue;
    EXPECT_EQ(reply.warnings, c.warnings);
    const std::vector<std::string> listed = WarningLines();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].substr(0, 10), "Note 1360 ") << listed[0];
  }
}

TEST_F(TriggerStatements, CreateTriggerIsRefusedAndTheTableTakesRowsAsBefore) {
  const ClientReply created = Run("CREATE TRIGGER set_qty BEFORE INSERT ON item FOR EACH ROW SET NEW.qty = 7");
  EXPECT_NE(created.error, 0u);
  Ok("INSERT INTO item VALUES (1, 2)");
  EXPECT_EQ(One("SELECT qty FROM item WHERE id = 1"), "2");
  EXPECT_EQ(Run("DROP TRIGGER set_qty").error, kTriggerDoesNotExist);
}

}  // namespace
}  // namespace trelun::e2e
