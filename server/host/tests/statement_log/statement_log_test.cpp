/*
 * Checks how a finished statement turns into a log line and how ExecuteStatistics spreads it over
 * the trace log, the slow record and the workload window. Entry builds the statement;
 * StatementLogLine formats it directly in the first tests, while the later ones pass it to Record
 * and look at what comes out. LevelCapture stands in for the trace ring and RecordingSlow for the
 * slow record. The ring and the language flag are shared by the whole process, so the helpers that
 * change them put them back at their end.
 */
#include "server/host/entry/statement_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/log/language.h"
#include "core/log/trace.h"
#include "server/host/entry/execute_statistics.h"

namespace trelun {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What is logged while it lives, with each line's level.
class LevelCapture final : public TraceRing {
 public:
  struct Line {
    int32_t level;
    int32_t code;
    std::string text;
  };
  // The object installs itself as the ring and its destructor takes it out again, so no later log
  // call reaches a dead object. Two captures must not overlap: the end of either one leaves no
  // ring installed.
  LevelCapture() { InstallTraceRing(this); }
  ~LevelCapture() override { InstallTraceRing(nullptr); }
  // Each level is accepted, so a missing line means that the statistics did not log it, not that
  // the ring filtered it.
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t level, MessageCode code, const char* text) override {
    std::lock_guard hold(lock_);
    lines_.push_back({level, code, text});
  }
  std::vector<Line> Lines() {
    std::lock_guard hold(lock_);
    // A copy is returned under the lock, so the caller can read the lines while more are written.
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<Line> lines_;
};

StatementLogEntry Entry(uint64_t elapsed_us, std::string_view sql = "SELECT 1") {
  StatementLogEntry entry;
  entry.elapsed_us = elapsed_us;
  // Only the first and last address bytes are set, and the log prints them as 10.0.0.7. Class 1
  // below is the one the window counts as a select.
  entry.client_address[0] = 10;
  entry.client_address[3] = 7;
  entry.rows = 3;
  entry.allocated_bytes = 4096;
  entry.sql = sql;
  entry.statement_class = 1;
  return entry;
}

// The lines in English; the Chinese twin is checked where it is chosen.
class StatementLogLines : public ::testing::Test {
 protected:
  void SetUp() override { SetLanguageFlag(0); }
  void TearDown() override { SetLanguageFlag(1); }
};

TEST_F(StatementLogLines, TheTimeIsPrintedInTheUnitItsSizeCallsFor) {
  struct Case {
    uint64_t us;
    const char* printed;
  };
  // The rows sit on both sides of each change of unit: microseconds up to 999999, milliseconds
  // from 1000000, seconds from 100000000. The division drops the remainder, so 99999999
  // microseconds print as 99999 ms and are not rounded up to 100000.
  const Case cases[] = {
      {900000, "Execution time: 900000 microseconds,"},  {999999, "Execution time: 999999 microseconds,"},
      {1000000, "Execution time: 1000 ms,"},             {1500000, "Execution time: 1500 ms,"},
      {99999999, "Execution time: 99999 ms,"},           {100000000, "Execution time: 100 seconds,"},
      {150000000, "Execution time: 150 seconds,"},
  };
  for (const Case& c : cases) {
    const std::string line = StatementLogLine(Entry(c.us));
    EXPECT_TRUE(line.starts_with(c.printed)) << line;
  }
  SetLanguageFlag(1);
  EXPECT_TRUE(StatementLogLine(Entry(1500000)).starts_with("执行时间：1500 毫秒")) << StatementLogLine(Entry(1500000));
}

TEST_F(StatementLogLines, FieldsMessageAndTextFormsFollowTheStatement) {
  StatementLogEntry entry = Entry(5);
  EXPECT_EQ(StatementLogLine(entry),
            "Execution time: 5 microseconds, IP[10.0.0.7],the number of data: 3, execution result: 0,allocated memory "
            "size: 4096, SQL:SELECT 1");
  entry.result = 1064;
  entry.message = "for key 'PRIMARY'";
  EXPECT_TRUE(Contains(StatementLogLine(entry), "execution result: 1064(for key 'PRIMARY'),")) << StatementLogLine(entry);

  // Without statement text the line opens with the command type instead, so the entry can still be
  // told apart. Class 5 also names the updated table.
  StatementLogEntry no_text = Entry(5, "");
  no_text.statement_class = 3;
  EXPECT_TRUE(StatementLogLine(no_text).starts_with("Command type:3, Execution time: 5 microseconds, IP[10.0.0.7]"))
      << StatementLogLine(no_text);
  no_text.statement_class = 5;
  no_text.updated_table = "ORDERS";
  EXPECT_TRUE(Contains(StatementLogLine(no_text), "Update Table: ORDERS, alloc memory size: 4096"))
      << StatementLogLine(no_text);
}

TEST_F(StatementLogLines, PasswordsNeverReachTheLog) {
  const std::string line = StatementLogLine(Entry(5, "CREATE USER 'u'@'%' IDENTIFIED BY 'secret-pw'"));
  EXPECT_FALSE(Contains(line, "secret-pw")) << line;
  // The rest of the statement must survive, so dropping the whole text would not pass.
  EXPECT_TRUE(Contains(line, "CREATE USER")) << line;
}

TEST_F(StatementLogLines, AScanWithoutIndexKeepsThePreviousMessageBehindItsNote) {
  char message[512] = {};
  MarkNotUsingIndexes(message, sizeof message);
  EXPECT_STREQ(message, "Not using indexes");
  std::strcpy(message, "table T");
  MarkNotUsingIndexes(message, sizeof message);
  EXPECT_STREQ(message, "Not using indexes, table T");
  // At most 255 characters of the previous message are kept. From 400 the result is the 19
  // characters of the note plus 255, or 274, although the buffer has room for more.
  std::memset(message, 'x', 400);
  message[400] = '\0';
  MarkNotUsingIndexes(message, sizeof message);
  EXPECT_EQ(std::strlen(message), std::strlen("Not using indexes, ") + 255);
  // Eight bytes hold seven characters and the terminator, so the note itself is cut and the old
  // text is lost.
  char small[8] = "abc";
  MarkNotUsingIndexes(small, sizeof small);
  EXPECT_STREQ(small, "Not usi");
}

class RecordingSlow final : public SlowStatementSink {
 public:
  bool Takes(uint64_t elapsed_us) const override { return elapsed_us >= threshold_us; }
  void Record(const StatementLogEntry& entry, std::string_view sql) override {
    // The text is taken from the sql argument and not from entry.sql; it is the one later searched
    // for the password. The copy keeps it beyond the call.
    statements.emplace_back(sql);
    times.push_back(entry.elapsed_us);
  }
  // Zero takes every statement, which is what a test gets unless it raises the threshold.
  uint64_t threshold_us = 0;
  std::vector<std::string> statements;
  std::vector<uint64_t> times;
};

TEST(ExecuteStatistics, WithoutTheConnectionTraceOnlyStatementsOverFiveSecondsAreLogged) {
  int32_t parameter7 = 0;
  // The lambda reads parameter7 by reference, so the test can switch the connection trace on after
  // construction. The window receiver is empty and the slow record null, which leaves the log as
  // the only output.
  ExecuteStatistics statistics({{}, nullptr, [&] { return parameter7; }});
  LevelCapture capture;
  // Exactly five seconds is not yet over the limit; one microsecond more is.
  statistics.Record(1000, Entry(5000000));
  EXPECT_TRUE(capture.Lines().empty());
  statistics.Record(2000, Entry(5000001));
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].level, 4);
  EXPECT_EQ(capture.Lines()[0].code, 301005011);

  parameter7 = 1;
  // With the trace on, even 10 microseconds are logged, under a level and code of their own.
  statistics.Record(3000, Entry(10));
  ASSERT_EQ(capture.Lines().size(), 2u);
  EXPECT_EQ(capture.Lines()[1].level, 21);
  EXPECT_EQ(capture.Lines()[1].code, 301005010);
}

TEST(ExecuteStatistics, AFreshWindowCountsItsStatementsAndEveryStatementGoesToTheSlowRecord) {
  RecordingSlow slow;
  ExecuteStatistics statistics({{}, &slow, [] { return 0; }});
  statistics.Record(1000, Entry(5000));
  StatementLogEntry insert = Entry(300000, "CREATE USER u IDENTIFIED BY 'pw-300'");
  // Class 33 is not a select, so it falls under others and the window splits its two statements
  // one to one.
  insert.statement_class = 33;
  statistics.Record(2000, insert);

  const WorkloadWindow window = statistics.window();
  EXPECT_EQ(window.start, 1000);
  EXPECT_EQ(window.selects + window.others, 2);
  EXPECT_EQ(window.selects, 1);
  // The total is 5000 + 300000, and the window starts at the time of its first statement, 1000.
  EXPECT_EQ(window.total_us, 305000);
  EXPECT_EQ(window.shortest_us, 5000);
  EXPECT_EQ(window.longest_us, 300000);
  ASSERT_EQ(slow.times, (std::vector<uint64_t>{5000, 300000}));
  EXPECT_FALSE(Contains(slow.statements[1], "pw-300")) << slow.statements[1];
}

TEST(ExecuteStatistics, OnlyAStatementTheSlowRecordTakesIsHandedOver) {
  RecordingSlow slow;
  slow.threshold_us = 1000;
  ExecuteStatistics statistics({{}, &slow, [] { return 0; }});
  statistics.Record(1000, Entry(999));
  statistics.Record(2000, Entry(1000));
  EXPECT_EQ(slow.times, (std::vector<uint64_t>{1000}));
}

TEST(ExecuteStatistics, AMinuteOldWindowIsHandedOnAndKeptWhenDeclined) {
  std::vector<WorkloadWindow> handed;
  bool take = false;
  // The return value decides the window's fate: false keeps it growing, true lets a fresh one
  // begin.
  ExecuteStatistics statistics({[&](const WorkloadWindow& w, int64_t) {
                                  handed.push_back(w);
                                  return take;
                                },
                                nullptr, [] { return 0; }});
  const int64_t start = 1000;
  statistics.Record(start, Entry(100));
  statistics.Record(start + ExecuteStatistics::kWindowFileTime, Entry(200));  // not more than a minute
  EXPECT_TRUE(handed.empty());
  statistics.Record(start + ExecuteStatistics::kWindowFileTime + 1, Entry(300));  // declined
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(statistics.window().start, start);
  // The declined window also takes the statement that triggered the offer: 100 + 200 + 300 = 600.
  EXPECT_EQ(statistics.window().total_us, 600);

  take = true;
  const int64_t later = start + 2 * ExecuteStatistics::kWindowFileTime;
  statistics.Record(later, Entry(50));
  ASSERT_EQ(handed.size(), 2u);
  // The window is handed over before the new statement is counted, so it still has 600 and three
  // selects. The 50 opens the fresh window, whose start is that statement's time.
  EXPECT_EQ(handed[1].total_us, 600);
  EXPECT_EQ(handed[1].selects, 3);
  const WorkloadWindow fresh = statistics.window();
  EXPECT_EQ(fresh.start, later);
  EXPECT_EQ(fresh.total_us, 50);
  EXPECT_EQ(fresh.selects, 1);
  EXPECT_EQ(fresh.shortest_us, 50);
  EXPECT_EQ(fresh.longest_us, 50);
}

}  // namespace
}  // namespace trelun
