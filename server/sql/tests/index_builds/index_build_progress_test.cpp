// What a key build reports while it reads its table's blocks: nothing for
// a table of up to 8 blocks, else 0 of n, each finished block, n of n and
// the record's time cleared; a client gone stops the build; the text names
// the index, whole however long its name, in what the record holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/maintenance/index_build_progress.h"
#include "server/system/sessions/server_progress.h"

namespace trelun {
namespace {

class RecordingSink final : public IBuildProgressSink {
 public:
  int32_t Report(uint32_t total, uint32_t done) override {
    reports.emplace_back(total, done);
    return reports.size() == fail_at ? kSocketInterrupt : kOk;
  }
  void Finish() override { ++finished; }

  std::vector<std::pair<uint32_t, uint32_t>> reports;
  size_t fail_at = 0;  // the report (from 1) that finds the client gone; 0 none
  int finished = 0;
};

// A build over `total` blocks whose scan says after each row how many
// blocks it has finished.
int32_t Build(RecordingSink& sink, uint32_t total, const std::vector<uint32_t>& finished_after_rows) {
  BuildProgressSteps steps(sink, total);
  if (int32_t code = steps.Begin(); code != kOk) return code;
  for (uint32_t done : finished_after_rows) {
    if (int32_t code = steps.Reached(done); code != kOk) return code;
  }
  return steps.End();
}

std::vector<std::pair<uint32_t, uint32_t>> Counting(uint32_t total) {
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  for (uint32_t done = 0; done <= total; ++done) reports.emplace_back(total, done);
  return reports;
}

TEST(IndexBuildProgress, TablesOfUpToEightBlocksReportNothingLongerOnesEachBlock) {
  struct Case {
    uint32_t total;
    std::vector<uint32_t> finished_after_rows;  // the scan's count after each row
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    int finished;
  };
  const Case cases[] = {
      {0, {}, {}, 0},
      {1, {0, 0, 0}, {}, 0},
      {8, {0, 1, 2, 3, 4, 5, 6, 7}, {}, 0},
      // Several rows per block: one report per block, the last at the end.
      {9, {0, 0, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 8}, Counting(9), 1},
      // A block without rows the scan passed over is not reported alone.
      {10, {0, 1, 3, 4, 5, 6, 7, 8, 9}, {{10, 0}, {10, 1}, {10, 3}, {10, 4}, {10, 5}, {10, 6}, {10, 7}, {10, 8},
                                         {10, 9}, {10, 10}},
       1},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    EXPECT_EQ(Build(sink, c.total, c.finished_after_rows), kOk) << c.total;
    EXPECT_EQ(sink.reports, c.reports) << c.total;
    EXPECT_EQ(sink.finished, c.finished) << c.total;
  }
}

TEST(IndexBuildProgress, AClientGoneStopsTheBuildAtThatReport) {
  RecordingSink sink;
  sink.fail_at = 3;
  EXPECT_EQ(Build(sink, 12, {0, 1, 2, 3, 4}), kSocketInterrupt);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{12, 0}, {12, 1}, {12, 2}};
  EXPECT_EQ(sink.reports, expected);
  // The build's caller ends the record of a build that stopped.
  EXPECT_EQ(sink.finished, 0);

  // Found gone by the last report: the record is ended all the same.
  RecordingSink last;
  last.fail_at = 10;
  EXPECT_EQ(Build(last, 9, {1, 2, 3, 4, 5, 6, 7, 8}), kSocketInterrupt);
  EXPECT_EQ(last.finished, 1);
}

TEST(IndexBuildProgress, TheTextNamesTheIndexWholeInWhatTheRecordHolds) {
  char text[256];
  FormatBuildProgressText("k_1", text, sizeof text);
  EXPECT_STREQ(text, "Bulid index k_1 ...");

  // A name of 64 bytes without a NUL is read to its end and no further.
  char full[64];
  std::memset(full, 'n', sizeof full);
  FormatBuildProgressText(full, text, sizeof text);
  EXPECT_EQ(std::string(text), "Bulid index " + std::string(64, 'n') + " ...");

  // The longest name, 21 three-byte characters and a letter, stays whole
  // in the record's 79 bytes (a NUL after them); the cut takes the end of
  // " ...".
  std::string wide;
  for (int i = 0; i < 21; ++i) wide += "\xE4\xB8\xAD";
  wide += 'x';
  ASSERT_EQ(wide.size(), 64u);
  FormatBuildProgressText(wide.c_str(), text, sizeof text);
  ServerProgress record;
  record.Start(text, 9, 0, 1);
  EXPECT_EQ(std::string(record.Read().title), "Bulid index " + wide + " ..");
}

}  // namespace
}  // namespace trelun
