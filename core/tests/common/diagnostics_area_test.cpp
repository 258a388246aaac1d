/*
 * Drives a DiagnosticsArea through statements and checks its list against its counters.
 * BeginStatement opens each statement and sets the clearing, the limit and the handling of notes
 * that the following Add calls obey. The list holds up to the limit, while the counters go on past
 * it, so kept() can be smaller than condition_count(). Append joins two areas under the same
 * split. RaiseCondition takes no area: it formats its text and adds it to the area of the
 * innermost live DiagnosticsScope.
 */
#include "core/common/diagnostics_area.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

TEST(DiagnosticsArea, AStatementThatReadsTheAreaKeepsItAndTheCountsOfTheOneBefore) {
  DiagnosticsArea area;
  // The first argument clears the list when true; the second is the limit and the third admits
  // notes.
  area.BeginStatement(true, 64, true);
  area.Add(ConditionLevel::kWarning, 1365, "Division by 0");
  area.Add(ConditionLevel::kError, 1146, "Table 't' doesn't exist");
  EXPECT_EQ(area.statement_count(), 2u);

  // A reader: the list stays, its own count starts at zero, the previous
  // figures are those of the statement before.
  area.BeginStatement(false, 64, true);
  EXPECT_EQ(area.kept(), 2u);
  EXPECT_EQ(area.statement_count(), 0u);
  EXPECT_EQ(area.previous_condition_count(), 2u);
  EXPECT_EQ(area.previous_error_count(), 1u);
  EXPECT_EQ(area.condition(1).Message(), "Table 't' doesn't exist");

  // Any other statement clears the list; the previous figures still tell
  // what it had.
  area.BeginStatement(true, 64, true);
  EXPECT_EQ(area.kept(), 0u);
  EXPECT_EQ(area.condition_count(), 0u);
  // The reader's own statement count was 0, yet this is 2: the previous figure comes from the
  // conditions the area still held, not from what the last statement added.
  EXPECT_EQ(area.previous_condition_count(), 2u);
}

TEST(DiagnosticsArea, TheLimitBoundsTheListButEveryConditionIsCounted) {
  struct Case {
    uint32_t limit;
    // When false, a note is neither kept nor counted: with limit 1, three warnings and four notes
    // give one kept and three counted.
    bool keep_notes;
    size_t kept;
    uint32_t counted;
  };
  // Three warnings and four notes each time.
  const Case cases[] = {{64, true, 7, 7}, {2, true, 2, 7}, {0, true, 0, 7}, {64, false, 3, 3}, {1, false, 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " notes " << c.keep_notes);
    DiagnosticsArea area;
    area.BeginStatement(true, c.limit, c.keep_notes);
    for (int i = 0; i < 3; ++i) {
      area.Add(ConditionLevel::kNote, 1051, "Unknown table");
      if (i < 2) area.Add(ConditionLevel::kWarning, 1292, "Truncated");
      if (i == 2) area.Add(ConditionLevel::kWarning, 1365, "Division by 0");
    }
    // This is the fourth note, after one from each of the three passes; with notes on it brings
    // the count to 7.
    area.Add(ConditionLevel::kNote, 1051, "dropped when notes are off");
    EXPECT_EQ(area.kept(), c.kept);
    EXPECT_EQ(area.condition_count(), c.counted);
  }
}

TEST(DiagnosticsArea, AnAppendedAreaAddsItsConditionsWithinTheLimitAndItsFiguresWhole) {
  struct Case {
    uint32_t limit;
    size_t kept;
  };
  // Two conditions here, then three of a later area (one of them an error).
  for (const Case& c : {Case{64, 3}, Case{3, 3}, Case{2, 2}}) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit);
    DiagnosticsArea area;
    area.BeginStatement(true, c.limit, true);
    area.Add(ConditionLevel::kWarning, 1265, "first");
    area.Add(ConditionLevel::kWarning, 1265, "second");
    DiagnosticsArea later;
    later.BeginStatement(true, 1, true);  // keeps one, counts all three
    later.Add(ConditionLevel::kWarning, 1264, "third");
    later.Add(ConditionLevel::kError, 1197, "fourth");
    later.Add(ConditionLevel::kWarning, 1264, "fifth");
    // The later area kept just "third", so limit 3 leaves room for it after "first" and "second",
    // and limit 2 adds nothing. The counts grow by all three either way: 2 + 3 = 5.
    area.Append(later);
    EXPECT_EQ(area.kept(), c.kept);
    if (c.limit > 2) {
      EXPECT_EQ(area.condition(2).Message(), "third");
    }
    EXPECT_EQ(area.condition_count(), 5u);
    EXPECT_EQ(area.statement_count(), 5u);
    // The one error, "fourth", was already past the later area's limit, so this figure comes from
    // that area's counter and not from a kept entry.
    EXPECT_EQ(area.error_count(), 1u);
  }
}

TEST(DiagnosticsArea, ALongMessageIsCutToItsRoomAndStaysTerminated) {
  DiagnosticsArea area;
  area.BeginStatement(true, 64, true);
  const std::string long_text(2 * kConditionMessageBytes, 'x');
  area.Add(ConditionLevel::kWarning, 1292, long_text);
  ASSERT_EQ(area.kept(), 1u);
  // The length leaves out the terminator, which takes the last byte of the room.
  EXPECT_EQ(area.condition(0).length, kConditionMessageBytes - 1);
  EXPECT_EQ(area.condition(0).message[kConditionMessageBytes - 1], '\0');
}

TEST(DiagnosticsArea, RaisedConditionsReachTheAreaOfTheInnermostScopeOnly) {
  RaiseCondition(ConditionLevel::kWarning, 1365, "outside any statement");  // dropped
  DiagnosticsArea outer;
  DiagnosticsArea inner;
  outer.BeginStatement(true, 64, true);
  inner.BeginStatement(true, 64, true);
  {
    // The scope must be a named object: a temporary would end with its own line, and the next
    // raise would find no area.
    const DiagnosticsScope outer_scope(&outer);
    RaiseCondition(ConditionLevel::kWarning, 1365, "Division by %d", 0);
    {
      const DiagnosticsScope inner_scope(&inner);
      RaiseCondition(ConditionLevel::kWarning, 1292, "Truncated incorrect %s value: '%s'", "INTEGER", "abc");
    }
    // The end of the inner scope made the outer area current again, so this becomes the outer
    // area's second entry.
    RaiseCondition(ConditionLevel::kNote, 1051, "again the outer");
  }
  EXPECT_EQ(CurrentDiagnostics(), nullptr);
  ASSERT_EQ(outer.kept(), 2u);
  EXPECT_EQ(outer.condition(0).Message(), "Division by 0");
  EXPECT_EQ(outer.condition(1).level, ConditionLevel::kNote);
  ASSERT_EQ(inner.kept(), 1u);
  EXPECT_EQ(inner.condition(0).Message(), "Truncated incorrect INTEGER value: 'abc'");
}

}  // namespace
}  // namespace trelun
