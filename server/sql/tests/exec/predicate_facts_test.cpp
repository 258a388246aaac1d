// The facts kept for predicates are given back only for the same predicate
// record, over the same records and execution context: a checker that
// goes on to another statement, or a predicate rewritten at the same
// offset, never reads facts found for another tree.
#include <gtest/gtest.h>

#include "server/sql/evaluator/predicate_facts.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// Keeps facts under a predicate's offset and record, then asks for them again with one thing
// changed at a time. Find carries the records and the context while Keep carries neither, so a
// Find has to come before the first Keep to say what the facts belong to. The tests cover what
// counts as the same predicate, what drops the kept facts, and what happens once the room is used
// up.
ConditionPredicate Predicate(uint8_t code, uint32_t left, uint32_t right) {
  ConditionPredicate p{};
  p.code = code;
  p.left = left;
  p.right = right;
  return p;
}

PredicateFactsEntry Facts(uint32_t offset, const ConditionPredicate& p, uint32_t arrays, bool shapes) {
  PredicateFactsEntry facts;
  facts.predicate = offset;
  facts.record = p;
  facts.json_arrays = arrays;
  facts.shapes_agree = shapes;
  return facts;
}

TEST(PredicateFacts, GivenBackOnlyForTheSamePredicateRecordsAndContext) {
  // Both bytes are zero, so the two record areas differ by address alone, and that must be enough
  // to tell them apart.
  const uint8_t records[2] = {};
  CExecuteContext contexts[2];
  const ConditionPredicate kept = Predicate(22, 100, 200);
  ConditionPredicate answered = kept;
  answered.last_answer = 1;  // written by execution: not a difference
  answered.join_position = 2;
  ConditionPredicate other_class = kept;
  other_class.right_class = 6;
  ConditionPredicate other_third = kept;
  other_third.third = 300;
  struct Case {
    const char* what;
    const void* records;
    const CExecuteContext* context;
    uint32_t offset;
    ConditionPredicate p;
    bool found;
  } cases[] = {
      {"the same predicate", &records[0], &contexts[0], 64, kept, true},
      {"its answer written since", &records[0], &contexts[0], 64, answered, true},
      {"another offset", &records[0], &contexts[0], 96, kept, false},
      {"another operator", &records[0], &contexts[0], 64, Predicate(23, 100, 200), false},
      {"another left operand", &records[0], &contexts[0], 64, Predicate(22, 101, 200), false},
      {"another right operand", &records[0], &contexts[0], 64, Predicate(22, 100, 201), false},
      {"another operand class", &records[0], &contexts[0], 64, other_class, false},
      {"a third operand", &records[0], &contexts[0], 64, other_third, false},
      {"other records", &records[1], &contexts[0], 64, kept, false},
      {"another context", &records[0], &contexts[1], 64, kept, false},
  };
  // Each case starts with new facts, since a Find with other records or another context could drop
  // what a later case needs.
  for (const Case& c : cases) {
    PredicateFacts facts;
    // Besides showing that nothing is there yet, this call ties the facts to the first records and
    // context before Keep runs.
    EXPECT_EQ(facts.Find(&records[0], &contexts[0], 64, kept), nullptr);
    facts.Keep(Facts(64, kept, 1, true));
    const PredicateFactsEntry* found = facts.Find(c.records, c.context, c.offset, c.p);
    EXPECT_EQ(found != nullptr, c.found) << c.what;
    // EXPECT_EQ does not stop the test, so the null check guards the reads below.
    if (found != nullptr) {
      EXPECT_EQ(found->json_arrays, 1u) << c.what;
      EXPECT_TRUE(found->shapes_agree) << c.what;
    }
  }
}

TEST(PredicateFacts, OtherRecordsOrForgetDropEverythingKept) {
  const uint8_t records[2] = {};
  CExecuteContext context;
  const ConditionPredicate p = Predicate(22, 100, 200);
  PredicateFacts facts;
  (void)facts.Find(&records[0], &context, 64, p);
  facts.Keep(Facts(64, p, 0, true));
  ASSERT_NE(facts.Find(&records[0], &context, 64, p), nullptr);
  // The other statement's records: nothing of the first is kept, not even
  // after coming back to them.
  EXPECT_EQ(facts.Find(&records[1], &context, 64, p), nullptr);
  // Asking with the first records again would succeed if the call before had merely missed; null
  // shows that it dropped the entry.
  EXPECT_EQ(facts.Find(&records[0], &context, 64, p), nullptr);
  // The Find just above went back to the first records, so this entry belongs to them. The last
  // Find repeats that place and predicate, which leaves Forget as the reason for its null.
  facts.Keep(Facts(64, p, 0, true));
  facts.Forget();
  EXPECT_EQ(facts.Find(&records[0], &context, 64, p), nullptr);
}

TEST(PredicateFacts, PastItsRoomNothingMoreIsKeptAndTheKeptStay) {
  const uint8_t records[1] = {};
  CExecuteContext context;
  PredicateFacts facts;
  (void)facts.Find(&records[0], &context, 8, Predicate(22, 1, 2));
  // Four more than the room holds. Each i has its own offset (8, 40, 72 and so on) and its own
  // left operand, so no entry can stand in for another.
  for (uint32_t i = 0; i < PredicateFacts::kEntries + 4; ++i) {
    const ConditionPredicate p = Predicate(22, 1000 + i, 2);
    facts.Keep(Facts(8 + 32 * i, p, i, true));
  }
  for (uint32_t i = 0; i < PredicateFacts::kEntries + 4; ++i) {
    const PredicateFactsEntry* found = facts.Find(&records[0], &context, 8 + 32 * i, Predicate(22, 1000 + i, 2));
    // The first kEntries must be found and the last four not: a full store turns the new ones away
    // instead of replacing old ones.
    EXPECT_EQ(found != nullptr, i < PredicateFacts::kEntries) << i;
    if (found != nullptr) {
      // Facts were kept with i as their json_arrays, so a matching number shows that the later
      // Keep calls did not write over this entry.
      EXPECT_EQ(found->json_arrays, i);
    }
  }
}

}  // namespace
}  // namespace trelun
