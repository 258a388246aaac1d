// Parses on many threads at once: each statement is counted exactly once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_counters.h"

namespace trelun {
namespace {

TEST(StatementCounters, ParallelParsesAddUp) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  const uint64_t selects = ReadStatementCounter("Com_select");
  const uint64_t sets = ReadStatementCounter("Com_set_option");
  const uint64_t empties = ReadStatementCounter("Com_empty_query");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      std::vector<uint8_t> buffer(0x100000);
      CServiceBson arena;
      ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0), 0);
      ServerSqlParser parser;
      parser.arena = &arena;
      const std::string texts[] = {"SELECT a FROM t", "SET x = 1", "        "};
      for (int round = 0; round < kRounds; ++round) {
        for (const std::string& text : texts) {
          KeywordID first = 0;
          (void)parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr);
          arena.Reset();
          ASSERT_EQ(arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0), 0);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(ReadStatementCounter("Com_select"), selects + kThreads * kRounds);
  EXPECT_EQ(ReadStatementCounter("Com_set_option"), sets + kThreads * kRounds);
  EXPECT_EQ(ReadStatementCounter("Com_empty_query"), empties + kThreads * kRounds);
  ResetStatementCounters();
  for (const NamedStatementCounter& named : StatementCounterNames()) EXPECT_EQ(ReadStatementCounter(named.name), 0u);
}

}  // namespace
}  // namespace trelun
