// The redo reader over group files held in memory: where Init positions the
// reading, which groups it crosses, and how the loads sort data entries,
// control records, statement cancels and partial rollbacks into the lists.
#include "server/storage/transaction/redo_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/session/trace_recorder.h"
#include "formats/redo_record.h"
#include "server/storage/tests/support/redo_group_images.h"

namespace trelun {
namespace {

using formats::RedoGroupState;
using testing::MemoryRedoSource;
using testing::RedoGroupImage;

constexpr int32_t kGroupSize = 4096;

RedoReadSetup ReaderSetup(int32_t count, uint8_t open_group, int64_t checkpoint = 0) {
  RedoReadSetup setup = testing::ThreeGroupSetup(kGroupSize, open_group, checkpoint);
  setup.group_count = count;
  return setup;
}

// Three groups: 1 sealed (oldest), 2 sealed, 0 open (current).
MemoryRedoSource ThreeGroups() {
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kOpen, 100);
  source.groups[1].Data(100, 1).Control(kRedoKindCommit, 100).Data(110, 1).Control(kRedoKindCommit, 110).Seal(110);
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kOpen, 120);
  source.groups[2].Data(120, 1).Control(kRedoKindCommit, 120).Seal(120);
  source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 130);
  source.groups[0].Data(130, 1).Data(140, 1).Control(kRedoKindCommit, 130).PadTo(kGroupSize);
  return source;
}

struct Read {
  uint8_t kind;
  int64_t stamp;
};

std::vector<Read> ReadAll(CTrelunRedoParse& parse) {
  std::vector<Read> out;
  for (auto entry = parse.ReadNextEntry(); !entry.empty(); entry = parse.ReadNextEntry()) {
    formats::RedoRecordHead head{};
    std::memcpy(&head, entry.data(), sizeof head);
    out.push_back({head.kind, head.stamp});
  }
  return out;
}

std::vector<int64_t> Stamps(const std::vector<Read>& reads) {
  std::vector<int64_t> stamps;
  for (const Read& read : reads) stamps.push_back(read.stamp);
  return stamps;
}

std::vector<uint16_t> LiveNumbers(const RedoEntryList& list) {
  std::vector<uint16_t> numbers;
  for (const RedoDataEntry& entry : list.entries()) {
    if (!entry.removed) numbers.push_back(entry.number);
  }
  return numbers;
}

TEST(RedoParseInit, PositionsOnTheFirstEntryAboveTheStampAndReadsOnAcrossGroups) {
  struct Case {
    const char* name;
    int64_t stamp;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"from the start", 0, {100, 100, 110, 110, 120, 120, 130, 140, 130}},
      {"inside the oldest group", 100, {110, 110, 120, 120, 130, 140, 130}},
      {"oldest group wholly older", 110, {120, 120, 130, 140, 130}},
      {"inside the open group", 135, {140, 130}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRedoSource source = ThreeGroups();
    CTrelunRedoParse parse(ReaderSetup(3, 0), source);
    ASSERT_EQ(parse.Init(c.stamp), 1);
    EXPECT_EQ(Stamps(ReadAll(parse)), c.expected);
    EXPECT_GE(source.drains, 1);  // the ring is drained before positioning
  }
}

TEST(RedoParseInit, NothingToReadAndFailures) {
  struct Case {
    const char* name;
    int64_t stamp;
    int64_t checkpoint;
    void (*change)(MemoryRedoSource&);
    int32_t result;
    MessageCode logged;  // 0: nothing logged at level 0
  };
  const Case cases[] = {
      {"stamp older than the oldest group", 98, 0, [](MemoryRedoSource&) {}, 0, kRedoStampTooOld},
      {"stamp newer than every entry of the open group", 140, 0, [](MemoryRedoSource&) {}, 1, 0},
      {"checkpoint of a sealed current group, nothing newer", 150, 150,
       [](MemoryRedoSource& s) { s.groups[0].Seal(150); }, 1, 130002030},
      {"checkpoint inside a sealed current group, nothing newer", 140, 140,
       [](MemoryRedoSource& s) { s.groups[0].Seal(145); }, 1, 0},
      {"stamp inside a sealed current group but not the checkpoint", 140, 120,
       [](MemoryRedoSource& s) { s.groups[0].Seal(145); }, 0, 130002026},
      {"group file missing", 0, 0, [](MemoryRedoSource& s) { s.missing = 1; }, 0, 130002021},
      {"wrong signature", 0, 0, [](MemoryRedoSource& s) { s.groups[1].bytes[0] = 'X'; }, 0, 130002022},
      {"another database", 0, 0,
       [](MemoryRedoSource& s) {
         auto h = s.groups[1].header();
         h.database_id = 99;
         s.groups[1].set_header(h);
       },
       0, 130002023},
      {"a second open group", 110, 0,
       [](MemoryRedoSource& s) {
         auto h = s.groups[2].header();
         h.state = static_cast<uint8_t>(RedoGroupState::kOpen);
         s.groups[2].set_header(h);
       },
       0, 130002011},
      {"a sealed group torn inside its size", 0, 0, [](MemoryRedoSource& s) { s.groups[1].bytes[54] ^= 0xFF; }, 0,
       130002025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRedoSource source = ThreeGroups();
    c.change(source);
    testing::TraceRecorder trace;
    CTrelunRedoParse parse(ReaderSetup(3, 0, c.checkpoint), source);
    EXPECT_EQ(parse.Init(c.stamp), c.result);
    EXPECT_TRUE(parse.ReadNextEntry().empty());
    if (c.logged != 0) {
      EXPECT_NE(std::find(trace.codes.begin(), trace.codes.end(), c.logged), trace.codes.end());
    } else {
      EXPECT_TRUE(trace.codes.empty());
    }
  }
}

TEST(RedoParseInit, ASealedGroupWaitsForTheArchiverABoundedNumberOfLooks) {
  struct Case {
    const char* name;
    int archived_after;  // pauses until the archiver marks the group; 0: never
    int pauses;
  };
  for (const Case& c : {Case{"marked after three looks", 3, 3}, Case{"never marked", 0, 101}}) {
    SCOPED_TRACE(c.name);
    MemoryRedoSource source = ThreeGroups();
    source.groups[1].Seal(110, RedoGroupState::kSealed);
    source.on_pause = [&] {
      if (c.archived_after != 0 && source.pauses == c.archived_after) source.groups[1].Seal(110);
    };
    CTrelunRedoParse parse(ReaderSetup(3, 0), source);
    ASSERT_EQ(parse.Init(0), 1);
    EXPECT_EQ(source.pauses, c.pauses);
    EXPECT_EQ(Stamps(ReadAll(parse)).size(), 9u);  // read all the same
  }
}

TEST(RedoParseInit, UnusedAndSkippedGroupsBeforeTheOldestFill) {
  // Groups 1 and 2 were never filled; only the open group 0 holds entries.
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 50);
  source.groups[0].Data(50, 1).Control(kRedoKindCommit, 50).PadTo(kGroupSize);
  CTrelunRedoParse parse(ReaderSetup(3, 0), source);
  bool first_fill = false;
  EXPECT_EQ(parse.GetFirstTimestamp(7, &first_fill), 50);
  EXPECT_TRUE(first_fill) << "the log's first fill";
  ASSERT_EQ(parse.Init(0), 1);
  EXPECT_EQ(Stamps(ReadAll(parse)), (std::vector<int64_t>{50, 50}));
  // The same group as a later fill (the files were reset since): earlier
  // fills may have held older entries.
  formats::RedoLogHeader later = source.groups[0].header();
  later.sequence = formats::kFirstRedoFill + 1;
  source.groups[0].set_header(later);
  CTrelunRedoParse reset(ReaderSetup(3, 0), source);
  EXPECT_EQ(reset.GetFirstTimestamp(7, &first_fill), 50);
  EXPECT_FALSE(first_fill);

  // An open group that holds nothing: the fallback, and nothing to read.
  MemoryRedoSource empty;
  empty.groups.assign(3, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
  empty.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 0);
  empty.groups[0].PadTo(kGroupSize);
  CTrelunRedoParse idle(ReaderSetup(3, 0), empty);
  EXPECT_EQ(idle.GetFirstTimestamp(7), 7);
  ASSERT_EQ(idle.Init(0), 1);
  EXPECT_TRUE(idle.ReadNextEntry().empty());
}

TEST(RedoParseRead, OpenGroupEndsAtTheRemnantOfAnEarlierFill) {
  // Behind the current fill's last entry lie whole entries of an older
  // fill, far older than the group's start: they are not read.
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 900000000);
  source.groups[0].Data(900000000, 1).Control(kRedoKindCommit, 900000000);
  source.groups[0].Data(5, 1).Control(kRedoKindCommit, 5).PadTo(kGroupSize);
  CTrelunRedoParse parse(ReaderSetup(3, 0), source);
  ASSERT_EQ(parse.Init(0), 1);
  EXPECT_EQ(Stamps(ReadAll(parse)), (std::vector<int64_t>{900000000, 900000000}));
}

TEST(RedoParseRead, AnEntryLargerThanTheBufferComesWholeAfterTheBufferGrows) {
  constexpr uint32_t kPayload = 5u << 20;
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kOpen, 10);
  source.groups[1].Data(10, 1).Data(11, 1, kPayload).Control(kRedoKindCommit, 11).Seal(11);
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 0);
  source.groups[0].PadTo(kGroupSize);
  CTrelunRedoParse parse(ReaderSetup(3, 0), source);
  ASSERT_EQ(parse.Init(10), 1);
  const auto big = parse.ReadNextEntry();
  const uint32_t length = sizeof(formats::RedoRecordHead) + kPayload + formats::kRedoEndTagSize;
  ASSERT_EQ(big.size(), length);
  EXPECT_EQ(parse.buffer_capacity(), (length + 1023) / 1024 * 1024);
  uint32_t end_tag = 0;
  std::memcpy(&end_tag, big.data() + length - 4, sizeof end_tag);
  EXPECT_EQ(end_tag, formats::kRedoEndTag);
  EXPECT_TRUE(std::all_of(big.begin() + 24, big.end() - 4, [](uint8_t b) { return b == 1; }));
  EXPECT_EQ(Stamps(ReadAll(parse)), (std::vector<int64_t>{11}));
}

// One transaction (stamp 200) with five statements and another (300) that
// shares their numbers, in one open group.
MemoryRedoSource Statements(void (*tail)(RedoGroupImage&)) {
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  RedoGroupImage& open = source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 150);
  for (uint16_t n = 1; n <= 5; ++n) open.Data(200, n).Data(300, n);
  tail(open);
  open.PadTo(1 << 16);
  return source;
}

TEST(RedoParseLoad, CancelsAndPartialRollbacksWhateverTheirSubKind) {
  struct Case {
    const char* name;
    void (*tail)(RedoGroupImage&);
    std::vector<uint16_t> kept_200;
    size_t controls;
  };
  const Case cases[] = {
      {"cancel, sub-kind 0", [](RedoGroupImage& g) { g.Control(kRedoKindStatementCancel, 200, 4, 0); },
       {1, 2, 3, 5}, 0},
      {"cancel, sub-kind 1", [](RedoGroupImage& g) { g.Control(kRedoKindStatementCancel, 200, 4, 1); },
       {1, 2, 3, 5}, 0},
      {"partial rollback drops m and above, sub-kind 2",
       [](RedoGroupImage& g) { g.Control(kRedoKindRollback, 200, 3, 2); }, {1, 2}, 0},
      {"partial rollback drops m and above, sub-kind 1",
       [](RedoGroupImage& g) { g.Control(kRedoKindRollback, 200, 3, 1); }, {1, 2}, 0},
      {"whole rollback is a control record",
       [](RedoGroupImage& g) { g.Control(kRedoKindRollback, 200, 0, 2); }, {1, 2, 3, 4, 5}, 1},
      {"partial rollback, then more statements",
       [](RedoGroupImage& g) { g.Control(kRedoKindRollback, 200, 2, 0).Data(200, 2).Control(kRedoKindCommit, 200); },
       {1, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRedoSource source = Statements(c.tail);
    CTrelunRedoParse parse(ReaderSetup(3, 0), source);
    ASSERT_EQ(parse.LoadEntries(150), kOk);
    std::vector<uint16_t> kept_200;
    std::vector<uint16_t> kept_300;
    for (const RedoDataEntry& entry : parse.data_list(1).entries()) {
      if (!entry.removed) (entry.stamp == 200 ? kept_200 : kept_300).push_back(entry.number);
    }
    EXPECT_EQ(kept_200, c.kept_200);
    EXPECT_EQ(kept_300, (std::vector<uint16_t>{1, 2, 3, 4, 5}));  // another transaction is untouched
    EXPECT_EQ(parse.control_list(1).size(), c.controls);
    EXPECT_TRUE(parse.pending_cancels().empty());
  }
}

TEST(RedoParseLoad, EntriesSplitByTheLoadStampAndTheStopStamp) {
  MemoryRedoSource source = ThreeGroups();
  CTrelunRedoParse parse(ReaderSetup(3, 0), source);
  ASSERT_EQ(parse.LoadEntries(120), kOk);  // positioned above 120: the open group
  EXPECT_EQ(parse.data_list(1).live(), 2u);
  EXPECT_EQ(parse.data_list(2).live(), 0u);
  ASSERT_EQ(parse.control_list(1).size(), 1u);
  EXPECT_EQ(parse.control_list(1)[0].kind, kRedoKindCommit);
  EXPECT_EQ(parse.control_list(1)[0].stamp, 130);
  parse.Close();

  // An older transaction still writing after the point: its entries read
  // after the position go to the older lists.
  MemoryRedoSource mixed = ThreeGroups();
  mixed.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 125);
  mixed.groups[0].Data(130, 1).Data(125, 2).Control(kRedoKindCommit, 125).Control(kRedoKindCommit, 130);
  mixed.groups[0].PadTo(kGroupSize);
  CTrelunRedoParse split(ReaderSetup(3, 0), mixed);
  split.set_stop_stamp(125);
  ASSERT_EQ(split.LoadEntries(128), kOk);
  EXPECT_EQ(LiveNumbers(split.data_list(1)), (std::vector<uint16_t>{1}));
  EXPECT_EQ(LiveNumbers(split.data_list(2)), (std::vector<uint16_t>{2}));
  ASSERT_EQ(split.control_list(2).size(), 1u);
  EXPECT_TRUE(split.control_list(1).empty());  // reading stopped at the stop stamp's record
}

TEST(RedoParseLoad, ACancelReadBeforeItsEntryWaitsAndTheRangeLoadAppliesIt) {
  // Transaction 100's statement 2 is written in the oldest group; its
  // cancel lies in the open group, after the point the load starts from.
  MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kOpen, 100);
  source.groups[2].Data(100, 1).Data(100, 2).Data(105, 1).Control(kRedoKindCommit, 105).Seal(105);
  source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 106);
  source.groups[0].Data(106, 1).Control(kRedoKindStatementCancel, 100, 2).Control(kRedoKindCommit, 100);
  source.groups[0].PadTo(kGroupSize);
  CTrelunRedoParse parse(ReaderSetup(3, 0), source);
  ASSERT_EQ(parse.LoadEntries(105), kOk);
  ASSERT_EQ(parse.pending_cancels().size(), 1u);
  EXPECT_EQ(parse.pending_cancels()[0].stamp, 100);
  EXPECT_EQ(parse.pending_cancels()[0].number, 2);

  ASSERT_EQ(parse.LoadRange(99), kOk);
  EXPECT_TRUE(parse.pending_cancels().empty());
  std::vector<std::pair<int64_t, uint16_t>> range;
  for (const RedoDataEntry& entry : parse.data_list(3).entries()) {
    if (!entry.removed) range.emplace_back(entry.stamp, entry.number);
  }
  EXPECT_EQ(range, (std::vector<std::pair<int64_t, uint16_t>>{{100, 1}, {105, 1}}));
}

TEST(RedoParseLoad, AGroupThatCannotBeReadFailsTheLoad) {
  // The middle group is torn inside its sealed size after the reader has
  // positioned in the group before it: the load says so rather than
  // handing out part of the log.
  MemoryRedoSource source = ThreeGroups();
  source.groups[2].bytes[54] ^= 0xFF;
  CTrelunRedoParse parse(ReaderSetup(3, 0), source);
  EXPECT_EQ(parse.LoadEntries(0), kRedoReadFailed);

  MemoryRedoSource missing = ThreeGroups();
  missing.missing = 0;  // the open group's file cannot be opened
  CTrelunRedoParse lost(ReaderSetup(3, 0), missing);
  EXPECT_EQ(lost.LoadEntries(0), kRedoReadFailed);
}


TEST(RedoParseLoad, AfterARestartTheLogEndsBeforeTheGroupNotOpenedYet) {
  // The repair sealed the group the crash left open and named the next
  // one as the group to fill; no entry has gone there yet.
  MemoryRedoSource source;
  source.groups.assign(3, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
  source.groups[0] = RedoGroupImage::Make(RedoGroupState::kOpen, 90);
  source.groups[0].Data(100, 1).Control(kRedoKindCommit, 100).Seal(100);
  CTrelunRedoParse parse(ReaderSetup(3, 1), source);
  ASSERT_EQ(parse.LoadEntries(0), kOk);
  EXPECT_EQ(parse.data_list(1).live(), 1u);
  EXPECT_EQ(parse.control_list(1).size(), 1u);
  // A used group out of turn is still a hole in the log.
  source.groups[2] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  source.groups[1] = RedoGroupImage::Make(RedoGroupState::kUnused, 0);
  CTrelunRedoParse skipped(ReaderSetup(3, 2), source);
  EXPECT_EQ(skipped.LoadEntries(0), kRedoReadFailed);
}

// Each restart of the persistence service seals the group its crash left
// open and names the next one as the group to fill. Once the ring has come
// round, that group still holds the oldest fill until the first entry
// opens it: the log's newest entries are in the group before it, and the
// named group is read first, not last.
TEST(RedoParseLoad, AfterARestartInALaterRoundTheNamedGroupIsTheOldest) {
  MemoryRedoSource source;
  source.groups.resize(3);
  const auto sealed = [](int32_t sequence, int64_t stamp) {
    RedoGroupImage group = RedoGroupImage::Make(RedoGroupState::kOpen, stamp);
    formats::RedoLogHeader header = group.header();
    header.sequence = sequence;
    group.set_header(header);
    group.Data(stamp, 1).Control(kRedoKindCommit, stamp).Seal(stamp);
    return group;
  };
  source.groups[0] = sealed(4, 100);
  source.groups[1] = sealed(5, 200);
  source.groups[2] = sealed(6, 300);
  struct Case {
    uint8_t named;
    std::vector<int64_t> stamps;
  };
  const Case cases[] = {
      {0, {100, 100, 200, 200, 300, 300}},  // an earlier fill than the group before it: the oldest
      {1, {300, 300, 100, 100, 200, 200}},  // a later fill: the newest itself (the ring's usual order)
      {2, {100, 100, 200, 200, 300, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.named));
    const RedoReadSetup setup = ReaderSetup(3, c.named);
    const std::vector<int64_t>& expected = c.stamps;
    CTrelunRedoParse parse(setup, source);
    ASSERT_EQ(parse.Init(0), 1);
    EXPECT_EQ(Stamps(ReadAll(parse)), expected);
  }
}

}  // namespace
}  // namespace trelun
