#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/log_ring.h"
#include "formats/log_ring_room.h"
#include "formats/log_ring_view.h"

namespace trelun::formats {
namespace {

// A small ring: data area [68, 1000), half 500.
constexpr RingBounds kSmall{68, 1000};

TEST(RingRoom, TheTraceWriterPlacesWholeEntriesByItsRule) {
  struct Case {
    const char* what;
    int32_t write, read, length;
    bool fits;
    int32_t first, second, new_write;
    bool signal;
  };
  const Case cases[] = {
      {"first entry of an empty ring", 68, 68, 100, true, 100, 0, 168, false},
      {"past half full signals", 400, 68, 150, true, 150, 0, 550, true},
      {"reader near the start: no wrap, the writer waits", 800, 195, 73, false, 0, 0, 800, true},
      {"reader near the start: up to the gap before the end", 800, 195, 71, true, 71, 0, 871, true},
      {"ends exactly at the end: the position returns to the start", 900, 500, 100, true, 100, 0, 68, true},
      {"wrapped in the middle (a split prefix)", 900, 500, 150, true, 100, 50, 118, true},
      {"largest wrapped entry", 900, 500, 403, true, 100, 303, 371, true},
      {"one byte too many to wrap", 900, 500, 404, false, 0, 0, 900, true},
      {"behind the reader: exactly the room", 100, 400, 172, true, 172, 0, 272, true},
      {"behind the reader: one byte too many", 100, 400, 173, false, 0, 0, 100, true},
      {"before the end without wrapping", 300, 200, 200, true, 200, 0, 500, false},
      {"wrapped, quiet while under half full", 900, 880, 150, true, 100, 50, 118, false},
      {"an empty entry", 300, 300, 0, true, 0, 0, 300, false},
      {"write position outside the area", 1001, 300, 10, false, 0, 0, 1001, true},
      {"read position outside the area", 300, 20, 10, false, 0, 0, 300, true},
      {"negative length", 300, 300, -1, false, 0, 0, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EntryPlacement placement = PlaceTraceEntry(kSmall, c.write, c.read, c.length);
    EXPECT_EQ(placement.fits, c.fits);
    EXPECT_EQ(placement.copy.first, c.first);
    EXPECT_EQ(placement.copy.second, c.second);
    EXPECT_EQ(placement.copy.new_write, c.new_write);
    EXPECT_EQ(placement.copy.signal, c.signal);
    if (placement.fits) {
      EXPECT_EQ(placement.copy.at, c.write);
    }
  }
}

TEST(RingRoom, TheRedoWriterCopiesWhatFitsInPiecesOfAtLeast256Bytes) {
  constexpr RingBounds kRing{68, 4096};  // half 2048
  struct Case {
    const char* what;
    int32_t write, read, rest;
    bool store;
    int32_t first, second, new_write;
    bool signal;
  };
  const Case cases[] = {
      {"whole record behind the reader", 100, 2000, 500, true, 500, 0, 600, true},
      {"part behind the reader", 100, 2000, 5000, true, 1772, 0, 1872, true},
      {"too little room behind the reader", 1700, 2000, 5000, false, 0, 0, 1700, true},
      {"reader near the start: whole record up to the gap", 68, 68, 3900, true, 3900, 0, 3968, true},
      {"reader near the start: a part", 196, 196, 5000, true, 3772, 0, 3968, true},
      {"reader near the start: too little room", 3800, 196, 500, false, 0, 0, 3800, true},
      {"before the end", 3000, 1000, 500, true, 500, 0, 3500, true},
      {"exactly the tail: continues at the start", 3596, 1000, 500, true, 500, 0, 68, true},
      {"over the end", 3596, 1000, 700, true, 500, 200, 268, true},
      {"over the end, more than fits", 3596, 1000, 5000, true, 500, 804, 872, true},
      {"tail filled, no room at the start", 3596, 300, 5000, true, 500, 0, 68, true},
      {"quiet while under half full", 3000, 2900, 500, true, 500, 0, 3500, false},
      {"nothing to copy", 100, 100, 0, false, 0, 0, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RedoStep step = PlanRedoCopy(kRing, c.write, c.read, c.rest);
    EXPECT_EQ(step.store, c.store);
    EXPECT_EQ(step.copy.first, c.first);
    EXPECT_EQ(step.copy.second, c.second);
    EXPECT_EQ(step.copy.new_write, c.new_write);
    EXPECT_EQ(step.copy.signal, c.signal);
  }
}

// A redo record the ring can hold is written only once all of it fits, so
// a writer that gives up leaves nothing behind.
TEST(RingRoom, ARedoRecordFitsWhenTheWritersStepsPlaceAllOfIt) {
  struct Case {
    const char* what;
    int32_t write, read;
    int64_t length;
    bool fits;
  };
  const Case cases[] = {
      {"empty ring at the start: up to the gap before the end", 68, 68, 804, true},
      {"empty ring at the start: one byte more", 68, 68, 805, false},
      {"empty ring in the middle: the tail, then the start up to the gap", 500, 500, 804, true},
      {"empty ring in the middle: one byte more", 500, 500, 805, false},
      {"the tail exactly, nothing at the start", 900, 300, 100, true},
      {"writer behind the reader: the room before the gap", 300, 500, 71, true},
      {"writer behind the reader: no room for one more", 300, 500, 73, false},
      {"positions outside the ring", 20, 68, 10, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedoRecordFitsNow(kSmall, c.write, c.read, c.length), c.fits) << c.what;
  }
  // What the ring holds wherever its reader and writer meet.
  EXPECT_TRUE(RedoRecordFitsRing(kSmall, 1000 - 68 - 2 * kRingGap));
  EXPECT_FALSE(RedoRecordFitsRing(kSmall, 1000 - 68 - 2 * kRingGap + 1));
  EXPECT_FALSE(RedoRecordFitsRing(kSmall, 0));
}

TEST(RingRoom, TheReaderTakesOneSliceOrTwoAroundTheEnd) {
  struct Case {
    const char* what;
    int32_t write, read;
    int32_t at, first, second, new_read;
    bool wrapped;
  };
  const Case cases[] = {
      {"empty", 300, 300, 300, 0, 0, 300, false},
      {"one slice", 500, 300, 300, 200, 0, 500, false},
      {"around the end", 200, 900, 900, 100, 132, 200, true},
      {"writer exactly at the start", 68, 900, 900, 100, 0, 68, true},
      {"reader exactly at the end", 200, 1000, 1000, 0, 132, 200, true},
      {"write position outside", 1200, 300, 300, 0, 0, 300, false},
      {"read position outside", 300, 67, 67, 0, 0, 67, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RingRead read = PlanRingRead(kSmall, c.write, c.read);
    EXPECT_EQ(read.at, c.at);
    EXPECT_EQ(read.first, c.first);
    EXPECT_EQ(read.second, c.second);
    EXPECT_EQ(read.new_read, c.new_read);
    EXPECT_EQ(read.wrapped, c.wrapped);
  }
}

TEST(RingRoom, BoundsAreUsableOnlyInsideTheMappingAndBehindTheHeader) {
  EXPECT_TRUE(BoundsUsable({68, 0x100000}, 0x100000));
  EXPECT_TRUE(BoundsUsable({68, 1000}, 0x100000));
  EXPECT_FALSE(BoundsUsable({68, 0x100001}, 0x100000));
  EXPECT_FALSE(BoundsUsable({67, 1000}, 0x100000));
  EXPECT_FALSE(BoundsUsable({68, 68 + 256}, 0x100000));
  EXPECT_FALSE(BoundsUsable({1000, 68}, 0x100000));
  EXPECT_FALSE(BoundsUsable({68, -1}, 0x100000));
}

// A writer and a reader taking turns at random over a small ring: every
// entry comes out once and in order, and the writer never closes the gap.
TEST(RingRoom, EntriesWrittenAndReadInTurnsComeOutWholeAndInOrder) {
  alignas(8) std::byte memory[1000] = {};
  std::memcpy(memory, NewLogRingImage(RingKind::kTrace, 1000).data(), kLogRingHeaderSize);
  LogRingView ring(memory, sizeof memory);
  ASSERT_TRUE(ring.LooksLike(RingKind::kTrace));
  const RingBounds bounds = ring.Bounds();

  std::mt19937 random(7);
  std::string written;
  std::string read;
  int next_entry = 0;
  for (int turn = 0; turn < 20000; ++turn) {
    if (random() % 2 == 0) {
      std::string entry = "<" + std::to_string(next_entry) + ">" + std::string(random() % 300, 'x');
      const int32_t before_read = ring.LoadReadPos();
      auto bytes = std::as_bytes(std::span(entry));
      EntryPlacement placement = TryAppendTraceEntry(ring, bounds, {bytes.first(1), bytes.subspan(1)});
      if (placement.fits) {
        written += entry;
        ++next_entry;
        const int32_t w = ring.LoadWritePos();
        if (w < before_read) {
          EXPECT_GE(before_read - w, kRingGap);
        }
      }
    } else {
      RingRead plan = PlanRingRead(bounds, ring.LoadWritePos(), ring.LoadReadPos());
      for (auto [at, length] : {std::pair{plan.at, plan.first}, std::pair{bounds.header, plan.second}}) {
        auto slice = ring.Bytes(at, length);
        read.append(reinterpret_cast<const char*>(slice.data()), slice.size());
      }
      ring.StoreReadPos(plan.new_read);
    }
  }
  EXPECT_GT(next_entry, 1000);
  EXPECT_EQ(read, written.substr(0, read.size()));
}

TEST(LogRingImage, ANewRingHasItsHeaderFields) {
  for (auto [kind, total] : {std::pair{RingKind::kTrace, kTraceRingSize}, std::pair{RingKind::kRedo, kRedoRingSize}}) {
    auto image = NewLogRingImage(kind, total);
    LogRingHeader header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(std::string(header.magic, 4), "QKMT");
    EXPECT_EQ(header.nFileTotalSize, total);
    EXPECT_EQ(header.nFileHeaderSize, 68);
    EXPECT_EQ(header.ringKind, static_cast<uint8_t>(kind));
    EXPECT_EQ(header.nWritePos, 68);
    EXPECT_EQ(header.nReadPos, 68);
    LogRingHeader zero{};
    std::memcpy(zero.magic, header.magic, 4);
    zero.nFileTotalSize = total;
    zero.nFileHeaderSize = 68;
    zero.ringKind = header.ringKind;
    zero.nWritePos = zero.nReadPos = 68;
    EXPECT_EQ(std::memcmp(&zero, &header, sizeof header), 0);
  }
}

}  // namespace
}  // namespace trelun::formats
