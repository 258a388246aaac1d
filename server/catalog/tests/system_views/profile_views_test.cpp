#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/tests/support/fake_view_scan.h"
#include "server/catalog/views/profile_views.h"
#include "server/system/sessions/query_profiles.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

using testing::FakeScan;

class ProfileViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { session_.profiles = &ring_; }
  // Records statements first..last; statement n's stage k lasts n + k ms,
  // and its "preparing" stage 5 µs.
  void Record(int first, int last) {
    for (int n = first; n <= last; ++n) {
      QueryProfile profile;
      for (size_t k = 0; k < kProfileDurations; ++k) profile.durations[k] = (n + static_cast<int>(k)) / 1000.0;
      profile.durations[2] = 0.000005;
      SetProfileText("statement " + std::to_string(n), &profile);
      ring_.Record(profile, &next_id_);
    }
  }
  int32_t Scan(SystemViewProducer producer, uint32_t columns, FakeScan& scan, const char* for_query = nullptr) {
    std::vector<ValueCell> cells(columns, ValueCell{});
    SystemViewRow row{columns, cells.data()};
    SystemViewContext context{&session_, nullptr, nullptr, nullptr, false};
    context.for_query = for_query;
    return producer(context, row, scan);
  }
  static std::vector<std::string> Column(const FakeScan& scan, size_t c) {
    std::vector<std::string> values;
    for (const auto& row : scan.rows) values.push_back(row[c]);
    return values;
  }

  SessionInfo session_;
  QueryProfileRing ring_;
  int32_t next_id_ = 1;
};

TEST_F(ProfileViewsTest, ProfilesListTheLastFifteenOldestFirstButNotTheReader) {
  Record(1, 17);
  FakeScan scan;
  ASSERT_EQ(Scan(FillProfilesView, 3, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 15u);
  EXPECT_EQ(scan.rows.front()[0], "3");
  EXPECT_EQ(scan.rows.front()[2], "statement 3");
  EXPECT_EQ(scan.rows.back()[0], "17");
  // The reading statement ends: it is not recorded; the next one is.
  Record(100, 100);
  Record(101, 101);
  FakeScan again;
  ASSERT_EQ(Scan(FillProfilesView, 3, again), kOk);
  EXPECT_EQ(again.rows.back()[2], "statement 101");
  EXPECT_EQ(again.rows[13][2], "statement 17");

  std::vector<ValueCell> cells(3, ValueCell{});
  SystemViewRow row{3, cells.data()};
  SystemViewContext context{nullptr, nullptr, nullptr, nullptr, false};
  EXPECT_EQ(FillProfilesView(context, row, scan), kNullArgument);
}

TEST_F(ProfileViewsTest, ProfileListsTenStagesOfTheNewestOrTheNamedStatement) {
  Record(1, 3);
  FakeScan newest;
  ASSERT_EQ(Scan(FillProfileView, 3, newest), kOk);
  ASSERT_EQ(newest.rows.size(), 10u);
  EXPECT_EQ(Column(newest, 1),
            (std::vector<std::string>{"starting", "preparing", "system lock", "optimizing", "executing", "query end",
                                      "sending data", "freeing items", "logging slow query", "cleaning up"}));
  EXPECT_EQ(newest.rows[0][0], "3");
  FakeScan named;
  ASSERT_EQ(Scan(FillProfileView, 3, named, "2"), kOk);
  EXPECT_EQ(Column(named, 0), std::vector<std::string>(10, "2"));
  for (const char* unmatched : {"9", "", "x"}) {
    FakeScan none;
    ASSERT_EQ(Scan(FillProfileView, 3, none, unmatched), kOk);
    EXPECT_TRUE(none.rows.empty()) << unmatched;
  }
}

TEST_F(ProfileViewsTest, ProfilingLeavesOutShortStagesAndKeepsTheirNumbers) {
  Record(1, 3);
  FakeScan scan;
  ASSERT_EQ(Scan(FillProfilingView, 17, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 9u);  // "preparing" took 5 µs
  EXPECT_EQ(scan.rows[0][1], "0");
  EXPECT_EQ(scan.rows[1][1], "2");
  EXPECT_EQ(scan.rows[1][2], "system lock");
  FakeScan chosen;
  chosen.equal_numbers[1] = 1;
  ASSERT_EQ(Scan(FillProfilingView, 17, chosen), kOk);
  EXPECT_EQ(Column(chosen, 0), std::vector<std::string>(9, "1"));
  FakeScan missing;
  missing.equal_numbers[1] = 42;
  ASSERT_EQ(Scan(FillProfilingView, 17, missing), kOk);
  EXPECT_TRUE(missing.rows.empty());
}

}  // namespace
}  // namespace trelun
