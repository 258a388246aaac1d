// Reads of a table twice the size of the block cache: every block read
// from disk is waited for by the session that asked for it, and each such
// wait ends when the persistence service answers, never by running out its
// bound with the answer already there (the server counts both in SHOW
// GLOBAL STATUS: Cache_load_waits, Cache_load_wakeups_lost).
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class UncachedBlockLoads : public ClientStatements {
 protected:
  uint64_t Status(const std::string& name) {
    const ClientReply reply = Run("SHOW GLOBAL STATUS LIKE '" + name + "'");
    EXPECT_EQ(reply.error, 0u) << reply.message;
    return reply.rows.size() == 1 && reply.rows[0].size() == 2 ? std::stoull(reply.rows[0][1]) : 0;
  }
};

// The instance's cache is 32 MB; the table holds about 64 MB of rows.
TEST_F(UncachedBlockLoads, EveryReadIsSeenWhenItIsAnswered) {
  constexpr int kRows = 160000;
  constexpr int kRowsPerInsert = 1000;
  ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, pad VARCHAR(400))").error, 0u);
  const std::string pad(380, 'p');
  for (int first = 0; first < kRows; first += kRowsPerInsert) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int i = first; i < first + kRowsPerInsert; ++i) {
      insert += (i > first ? ",(" : "(") + std::to_string(i) + ",'" + pad + std::to_string(i) + "')";
    }
    const ClientReply reply = Run(insert);
    ASSERT_EQ(reply.error, 0u) << reply.message;
  }
  const uint64_t waits_before = Status("Cache_load_waits");
  // Two whole reads: the second finds the first rows gone from the cache.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(One("SELECT COUNT(*), SUM(LENGTH(pad)) > 0 FROM t WHERE pad <> ''"), std::to_string(kRows));
  }
  // Point reads spread over the table, the first half of which the last
  // pass has pushed out of the cache.
  for (int i = 0; i < kRows; i += kRows / 40) {
    EXPECT_EQ(One("SELECT id FROM t WHERE id = " + std::to_string(i)), std::to_string(i));
  }
  EXPECT_GT(Status("Cache_load_waits"), waits_before);
  EXPECT_EQ(Status("Cache_load_wakeups_lost"), 0u);
}

}  // namespace
}  // namespace trelun::e2e
