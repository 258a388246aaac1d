/*
 * Checks a ring that keeps the latest statement profiles, and the helpers that fill one profile's
 * text and stage times. A profile gets its text first, then Record copies it into the next of
 * fifteen entries and numbers it from a counter the caller owns. index() gives the entry written
 * last. The text and duration tests work on a bare profile, without a ring.
 */
#include "server/system/sessions/query_profiles.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun::mysql {
namespace {

QueryProfile Named(int n) {
  QueryProfile profile;
  SetProfileText("statement " + std::to_string(n), &profile);
  return profile;
}

TEST(QueryProfiles, TheFirstLandsInEntryOneAndTheSixteenthReplacesTheOldest) {
  QueryProfileRing ring;
  int32_t next_id = 1;
  ring.Record(Named(1), &next_id);
  EXPECT_EQ(ring.index(), 1);
  EXPECT_STREQ(ring.entry(1).text, "statement 1");
  EXPECT_EQ(ring.entry(1).query_id, 1u);
  for (int n = 2; n <= 15; ++n) ring.Record(Named(n), &next_id);
  EXPECT_EQ(ring.index(), 0);  // the fifteenth wraps to entry 0
  EXPECT_STREQ(ring.entry(0).text, "statement 15");
  ring.Record(Named(16), &next_id);
  EXPECT_EQ(ring.index(), 1);
  EXPECT_STREQ(ring.entry(1).text, "statement 16");
  EXPECT_EQ(ring.entry(1).query_id, 16u);
  EXPECT_STREQ(ring.entry(2).text, "statement 2");  // now the oldest
}

// Ids run up to 2147483646 and then restart at 1, so statement 2 takes the last id and statement 3
// takes 1. The skipped first statement uses up neither an entry nor an id.
TEST(QueryProfiles, SkipsOnceStopsWhenOffAndWrapsTheQueryId) {
  QueryProfileRing ring;
  int32_t next_id = 2147483646;
  ring.SkipOnce();
  ring.Record(Named(1), &next_id);
  EXPECT_EQ(ring.index(), 0) << "the statement that reads the profiles is not one";
  ring.Record(Named(2), &next_id);
  ring.Record(Named(3), &next_id);
  EXPECT_EQ(ring.entry(1).query_id, 2147483646u);
  EXPECT_EQ(ring.entry(2).query_id, 1u);
  QueryProfile identified = Named(4);
  identified.query_id = 500;
  ring.Record(identified, &next_id);
  EXPECT_EQ(ring.entry(3).query_id, 500u);
  EXPECT_EQ(next_id, 2) << "a profile with its own id takes none";
  ring.set_profiling(false);
  ring.Record(Named(5), &next_id);
  EXPECT_EQ(ring.index(), 3);
}

TEST(QueryProfiles, TextIsCutWholeAndTerminated) {
  QueryProfile profile;
  std::string text(kProfileTextBytes - 3, 'a');
  text += "\xE4\xB8\xAD";  // straddles the 2046-byte limit
  // The character is dropped as a whole, since a partial one would leave invalid UTF-8 at the end.
  SetProfileText(text, &profile);
  EXPECT_EQ(std::string(profile.text), std::string(kProfileTextBytes - 3, 'a'));
}

// Stage 4 has no stamp, so both durations touching it are 0; without that rule stage 4 to 5 would
// count 20 seconds from zero. The last one runs from stage 6 to the end: 25 - 19 = 6.
TEST(QueryProfiles, StageDurationsNeedBothStampsInOrder) {
  constexpr uint64_t kSecond = 1000000000;
  StatementStamps stamps;
  stamps.start_ns = 10 * kSecond;
  stamps.stage_ns[0] = 11 * kSecond;  // stage 2
  stamps.stage_ns[1] = 13 * kSecond;  // stage 3
  stamps.stage_ns[2] = 0;             // stage 4 never reached
  stamps.stage_ns[3] = 20 * kSecond;  // stage 5
  stamps.stage_ns[4] = 19 * kSecond;  // stage 6 before 5: not a duration
  QueryProfile profile;
  SetStageDurations(stamps, 25 * kSecond, &profile);
  EXPECT_EQ(profile.durations[kStartToStage2], 1.0);
  EXPECT_EQ(profile.durations[kStage2To3], 2.0);
  EXPECT_EQ(profile.durations[kStage3To4], 0.0);
  EXPECT_EQ(profile.durations[kStage4To5], 0.0);
  EXPECT_EQ(profile.durations[kStage5To6], 0.0);
  EXPECT_EQ(profile.durations[kStage6ToEnd], 6.0);
}

}  // namespace
}  // namespace trelun::mysql
