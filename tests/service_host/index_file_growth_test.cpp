// An index file's directory of indexes starts small and grows as tables
// and keys are added: many more keys than its first directory holds are
// made, each one answers through its key, and all of them are there again
// after a restart.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kTables = 120;  // two keys each: far beyond a new file's directory

class IndexFileGrowth : public ClientStatements {
 protected:
  void ExpectEveryKeyAnswers() {
    for (int i = 1; i <= kTables; ++i) {
      const std::string table = "t" + std::to_string(i);
      const ClientReply by_id = Run("SELECT a FROM " + table + " WHERE id = " + std::to_string(i));
      ASSERT_EQ(by_id.error, 0u) << table << ": " << by_id.message;
      ASSERT_EQ(by_id.rows, (std::vector<std::vector<std::string>>{{std::to_string(i * 10)}})) << table;
      const ClientReply by_a = Run("SELECT id FROM " + table + " FORCE INDEX (ka) WHERE a = " + std::to_string(i * 10));
      ASSERT_EQ(by_a.error, 0u) << table << ": " << by_a.message;
      ASSERT_EQ(by_a.rows, (std::vector<std::vector<std::string>>{{std::to_string(i)}})) << table;
    }
  }
};

TEST_F(IndexFileGrowth, ManyMoreKeysThanTheFirstDirectoryHoldsAreMadeAndKept) {
  for (int i = 1; i <= kTables; ++i) {
    const std::string table = "t" + std::to_string(i);
    const ClientReply create = Run("CREATE TABLE " + table + " (id INT PRIMARY KEY, a INT, KEY ka (a))");
    ASSERT_EQ(create.error, 0u) << table << ": " << create.message;
    const ClientReply insert =
        Run("INSERT INTO " + table + " VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
    ASSERT_EQ(insert.error, 0u) << table << ": " << insert.message;
  }
  ExpectEveryKeyAnswers();
  Restart();
  ASSERT_EQ(Run("USE shop").error, 0u);
  ExpectEveryKeyAnswers();
}

}  // namespace
}  // namespace trelun::e2e
