// The session's table of prepared statements: ids from the counter, a wrap
// past the largest id that skips ids still held, the cap on statements, and
// statements freed when closed one by one or all at once.
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "core/maps/map_sql_cache.h"
#include "server/protocol/mysql/prepared_statement.h"

namespace trelun::mysql {
namespace {

int32_t Keep(CMapSQLCache& table, int32_t& counter) {
  auto* statement = new PreparedStatement;
  int32_t id = 0;
  if (KeepPreparedStatement(table, counter, statement, &id) != kOk) {
    delete statement;
    return 0;
  }
  return id;
}

TEST(PreparedStatementTable, IdsAdvanceAndWrapPastHeldOnes) {
  CMapSQLCache table;
  int32_t counter = 1;
  EXPECT_EQ(Keep(table, counter), 1);
  EXPECT_EQ(Keep(table, counter), 2);
  ClosePreparedStatement(table, 1);
  EXPECT_EQ(FindPreparedStatement(table, 1), nullptr);
  ClosePreparedStatement(table, 1);  // an unknown id: nothing
  // At the largest id the counter starts over at 1, and 2 is still held.
  counter = kLastStatementId;
  EXPECT_EQ(Keep(table, counter), kLastStatementId);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(Keep(table, counter), 1);
  EXPECT_EQ(Keep(table, counter), 3);
  EXPECT_NE(FindPreparedStatement(table, 2), nullptr);
  // Ids no statement can have.
  EXPECT_EQ(FindPreparedStatement(table, 0), nullptr);
  EXPECT_EQ(FindPreparedStatement(table, 0x80000000u), nullptr);
  CloseAllPreparedStatements(table);
  EXPECT_EQ(table.Count(), 0);
}

TEST(PreparedStatementTable, ASessionKeepsAtMostTheCap) {
  CMapSQLCache table;
  int32_t counter = 1;
  for (int32_t k = 0; k < kMaxPreparedStatements; ++k) ASSERT_EQ(Keep(table, counter), k + 1);
  auto* one_more = new PreparedStatement;
  int32_t id = 0;
  EXPECT_EQ(KeepPreparedStatement(table, counter, one_more, &id), kTooManyPreparedStatements);
  delete one_more;
  ClosePreparedStatement(table, 7);
  EXPECT_EQ(Keep(table, counter), kMaxPreparedStatements + 1);
  CloseAllPreparedStatements(table);
  EXPECT_EQ(table.Count(), 0);
}

}  // namespace
}  // namespace trelun::mysql
