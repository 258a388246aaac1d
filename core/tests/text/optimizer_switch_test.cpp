/*
 * Formats sets of optimizer flags as text and applies command lists to them, comparing both with
 * MySQL-style strings. A set is a uint32_t with one bit per flag, and a flag's bit number is its
 * place in the formatted text, counted from 0. ApplyOptimizerSwitch changes the set in place and
 * returns whether the list was taken; a refused list must leave the set as it was.
 */
#include "core/text/optimizer_switch.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

constexpr const char* kDefaultText =
    "index_merge=on,index_merge_union=on,index_merge_sort_union=on,index_merge_intersection=on,"
    "engine_condition_pushdown=on,index_condition_pushdown=on,mrr=on,mrr_cost_based=on,block_nested_loop=on,"
    "batched_key_access=off,materialization=on,semijoin=on,loosescan=on,firstmatch=on,duplicateweedout=on,"
    "subquery_materialization_cost_based=on,use_index_extensions=on,condition_fanout_filter=on,derived_merge=on";

std::string Text(uint32_t flags) {
  char out[kOptimizerSwitchTextBytes];
  // The string is built from the returned length, so stray bytes behind the text would not show
  // here.
  const size_t n = FormatOptimizerSwitch(flags, out);
  return std::string(out, n);
}

TEST(OptimizerSwitch, DefaultAndExtremesFormatEveryFlagInOrder) {
  EXPECT_EQ(Text(kDefaultOptimizerSwitch), kDefaultText);
  const std::string all_off = Text(0);
  EXPECT_EQ(all_off.find("=on"), std::string::npos);
  // "derived_merge=off" has 17 characters, so finding it there proves that the last flag ends the
  // text with no comma after it.
  EXPECT_EQ(all_off.rfind("derived_merge=off"), all_off.size() - 17);
  EXPECT_EQ(Text(UINT32_MAX).find("=off"), std::string::npos);
}

// Each command list applied to the default set: the flags it leaves, or
// false with the set untouched.
TEST(OptimizerSwitch, CommandsChangeOnlyTheFlagsTheyName) {
  // Semijoin is the twelfth name in the default text, hence bit 11.
  constexpr uint32_t kSemijoin = 1u << 11;
  constexpr uint32_t kBatchedKeyAccess = 1u << 9;
  constexpr uint32_t kMrr = 1u << 6;
  struct Case {
    uint32_t before;
    const char* text;
    bool taken;
    // The whole set is compared, so a change to an unnamed flag fails too.
    // "semijoin=default,batched_key_access=default" on 0 sets semijoin alone, as the other flag's
    // default is off.
    uint32_t after;
  } cases[] = {
      {kDefaultOptimizerSwitch, "semijoin=off", true, kDefaultOptimizerSwitch & ~kSemijoin},
      {kDefaultOptimizerSwitch & ~kSemijoin, "default", true, kDefaultOptimizerSwitch},
      {kDefaultOptimizerSwitch & ~kSemijoin, "DEFAULT", true, kDefaultOptimizerSwitch},
      {kDefaultOptimizerSwitch & ~kSemijoin, "mrr=off", true, kDefaultOptimizerSwitch & ~kSemijoin & ~kMrr},
      {0, "semijoin=default,batched_key_access=default", true, kSemijoin},
      {0, "Batched_Key_Access=ON", true, kBatchedKeyAccess},
      // "default" runs first wherever it stands.
      {0, "semijoin=off,default", true, kDefaultOptimizerSwitch & ~kSemijoin},
      {0, "default,mrr=off", true, kDefaultOptimizerSwitch & ~kMrr},
      // Refused: the set stays as it was.
      {kMrr, "semijoin=off,semijoin=on", false, kMrr},
      {kMrr, "semijoin", false, kMrr},
      {kMrr, "semijoin=yes", false, kMrr},
      {kMrr, "semi_join=off", false, kMrr},
      {kMrr, "", false, kMrr},
      {kMrr, "mrr=off,", false, kMrr},
      {kMrr, ",mrr=off", false, kMrr},
      {kMrr, " mrr=off", false, kMrr},
      {kMrr, "mrr=off=on", false, kMrr},
      {kMrr, "=on", false, kMrr},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, since the call writes to it. The refused cases start from the
    // mrr bit alone: had "mrr=off," been applied before the stray comma was noticed, the set would
    // be 0.
    uint32_t flags = c.before;
    EXPECT_EQ(ApplyOptimizerSwitch(c.text, flags), c.taken) << c.text;
    EXPECT_EQ(flags, c.after) << c.text;
  }
}

}  // namespace
}  // namespace trelun
