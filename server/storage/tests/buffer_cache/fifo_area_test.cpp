// The FIFO ring of the block cache on a plain byte area: carving,
// wrapping, reclaiming with the owning file's consent, skipping busy
// pieces, requests that can never fit, and a damaged ring.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/row_block.h"
#include "server/storage/cache/cache_fifo_manage.h"
#include "server/storage/cache/cache_seams.h"

namespace trelun::storage::testing {
namespace {

using formats::FifoPiece;

struct PieceFiles final : ICachedFiles {
  bool consent = true;
  std::vector<uint32_t> asked;
  std::vector<uint32_t> attached;
  std::vector<uint32_t> queued;
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = kCachedTableFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t, CacheBlockEntry*, uint16_t) override { return kOk; }
  int32_t AttachCacheBlock(uint8_t, uint32_t, CacheBlockEntry*, uint8_t*, CachedBlockDescriptor** d) override {
    *d = nullptr;
    return kAttachedBefore;
  }
  int32_t ReleaseCachedPiece(uint8_t, uint32_t block, const void*, uint16_t) override {
    asked.push_back(block);
    return consent ? kOk : kCacheInUse;
  }
  int32_t AttachCachePiece(uint8_t, uint32_t block, void*, uint8_t*, CachedBlockDescriptor** d) override {
    *d = nullptr;
    attached.push_back(block);
    return kAttachedNow;
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t block, int64_t) override { queued.push_back(block); }
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

class FifoArea : public ::testing::Test {
 protected:
  void Bind(int64_t size) {
    bytes.assign(static_cast<size_t>(size), std::byte{0});
    fifo.InitFifo(bytes.data(), size, 0);
  }
  int64_t Offset(const FifoPiece* piece) const { return reinterpret_cast<const std::byte*>(piece) - bytes.data(); }
  // A carved piece with an image that names its block, unpinned.
  FifoPiece* Carve(uint32_t block, int32_t image_size) {
    FifoPin pin;
    if (fifo.AllocFifoPiece(&files, nullptr, 1, block, image_size, &pin, false, 0) != kOk) return nullptr;
    auto* image = reinterpret_cast<BlockHeader*>(CCacheFifoManage::ImageOf(pin.piece));
    std::memcpy(image->Tag, "QKDB", 4);
    image->FileNumber = 1;
    image->BlockNumber = block;
    image->BlockSize = image_size;
    image->Dirty = 0;
    image->FlushQueued = 0;
    image->BlockLockMode = 0;
    fifo.Unpin(pin.piece, 1, block);
    return pin.piece;
  }

  std::vector<std::byte> bytes;
  CCacheFifoManage fifo;
  PieceFiles files;
};

TEST_F(FifoArea, ARequestTakesItsImageAndHeadRoundedToFourBytes) {
  Bind(64 * 1024);
  FifoPiece* piece = fifo.AllocBlockFromFifo(1, 9, formats::FifoPieceSize(100), false, 0);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(formats::FifoPieceSize(100), 136);
  EXPECT_EQ(piece->DataSize, 104u);
  EXPECT_EQ(Offset(piece), formats::kFifoHeaderSize);
  EXPECT_EQ(fifo.header()->WritePosition, formats::kFifoHeaderSize + 136);
  EXPECT_EQ(piece->Pins, 1);
  EXPECT_EQ(piece->LoadState, kCopyLoaded);
  EXPECT_EQ(std::memcmp(fifo.header()->Tag, "QKTM", 4), 0);
}

TEST_F(FifoArea, TheEndOfTheAreaWrapsWithAFillerOnlyWhenOneFits) {
  struct Case {
    int64_t tail;  // bytes left at the end after the first two pieces
    bool filler;
  };
  for (const Case c : {Case{32, false}, Case{33 + 3, true}, Case{400, true}}) {
    const int64_t s = 8192;
    Bind(formats::kFifoHeaderSize + 3 * s + c.tail);
    FifoPiece* first = Carve(1, s - 36);
    FifoPiece* second = Carve(2, s - 36);
    FifoPiece* third = Carve(3, s - 36);
    ASSERT_NE(third, nullptr);
    ASSERT_NE(first, nullptr);
    const int64_t end = Offset(third) + s;
    // The first piece goes; the next carve must wrap to the first piece's
    // place.
    FifoPiece* fourth = Carve(4, s - 36);
    ASSERT_NE(fourth, nullptr) << c.tail;
    EXPECT_EQ(Offset(fourth), formats::kFifoHeaderSize) << c.tail;
    EXPECT_EQ(files.asked.front(), 1u);
    const FifoPiece* at_end = reinterpret_cast<const FifoPiece*>(bytes.data() + end);
    EXPECT_EQ(std::memcmp(at_end->Tag, "FIFO", 4) == 0, c.filler) << c.tail;
    if (c.filler) {
      EXPECT_EQ(at_end->DataSize, 0u);
      EXPECT_EQ(third->Next, end);
      EXPECT_EQ(at_end->Next, formats::kFifoHeaderSize);
    } else {
      EXPECT_EQ(third->Next, formats::kFifoHeaderSize);
    }
    EXPECT_EQ(second->Next, Offset(third));
    files.asked.clear();
  }
}

TEST_F(FifoArea, APinnedPieceIsSkippedAndReclaimedInALaterRound) {
  const int64_t s = 8192;
  Bind(formats::kFifoHeaderSize + 4 * s + 8);
  std::vector<FifoPiece*> pieces;
  for (uint32_t b = 1; b <= 4; ++b) pieces.push_back(Carve(b, s - 36));
  ASSERT_NE(pieces[3], nullptr);
  ++pieces[0]->Pins;  // a reader holds the oldest piece
  FifoPiece* fifth = Carve(5, s - 36);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(Offset(fifth), Offset(pieces[1]));  // the space after the pinned piece
  EXPECT_EQ(pieces[0]->BlockNumber, 1u);        // still there, still in the chain
  EXPECT_EQ(pieces[0]->Next, Offset(fifth));
  // Unpinned, it goes on a later round.
  fifo.Unpin(pieces[0], 1, 1);
  files.asked.clear();
  FifoPiece* sixth = nullptr;
  for (uint32_t b = 6; b < 12 && (sixth == nullptr || Offset(sixth) != formats::kFifoHeaderSize); ++b) {
    sixth = Carve(b, s - 36);
    ASSERT_NE(sixth, nullptr) << b;
  }
  EXPECT_EQ(Offset(sixth), formats::kFifoHeaderSize);
}

TEST_F(FifoArea, ABusyPieceSurvivesOneMoreReclaimRound) {
  const int64_t s = 8192;
  Bind(formats::kFifoHeaderSize + 2 * s + 8);
  FifoPiece* first = Carve(1, s - 36);
  ASSERT_NE(Carve(2, s - 36), nullptr);
  first->AccessCount = formats::kFifoBusyAccessCount;
  EXPECT_FALSE(fifo.IsPieceReclaimable(first, &files));
  EXPECT_EQ(first->AccessCount, 0);
  EXPECT_TRUE(files.asked.empty());
  EXPECT_TRUE(fifo.IsPieceReclaimable(first, &files));
  EXPECT_EQ(first->LoadState, kCopyFree);
}

TEST_F(FifoArea, APieceItsFileKeepsIsNeverReused) {
  const int64_t s = 8192;
  Bind(formats::kFifoHeaderSize + 2 * s + 8);
  FifoPiece* first = Carve(1, s - 36);
  FifoPiece* second = Carve(2, s - 36);
  ASSERT_NE(second, nullptr);
  files.consent = false;
  FifoPin pin;
  EXPECT_EQ(fifo.AllocFifoPiece(&files, nullptr, 1, 3, s - 36, &pin, false, 0), kFifoNoRoomNow);
  EXPECT_EQ(files.asked, (std::vector<uint32_t>{1}));
  EXPECT_EQ(first->BlockNumber, 1u);
  EXPECT_EQ(second->BlockNumber, 2u);
  EXPECT_EQ(first->LoadState, kCopyLoaded);
}

TEST_F(FifoArea, ARequestThatCanNeverFitFailsAtOnce) {
  CCacheFifoManage none;
  none.InitFifo(nullptr, 0, 0);
  FifoPin pin;
  EXPECT_EQ(none.AllocFifoPiece(&files, nullptr, 1, 1, 32768, &pin, false, 0), kFifoNeverFits);
  Bind(256 * 1024);
  EXPECT_EQ(fifo.AllocFifoPiece(&files, nullptr, 1, 1, 128 * 1024, &pin, false, 0), kFifoNeverFits);
  EXPECT_EQ(fifo.AllocFifoPiece(&files, nullptr, 1, 1, 64 * 1024, &pin, false, 0), kOk);
}

// A scan over large rows in an area that cannot hold them all at once:
// the sizes of one table's blocks (80 KiB, 208 KiB and two of 2.9 MiB) in
// the 6 MiB area of the default cache, read in the table's order round
// after round and let go after each. Nothing holds the pieces, so every
// request must find room; a large newest piece left in the middle of the
// area must not keep the next large one out.
TEST_F(FifoArea, AScanOverRowsLargerThanHalfTheFreeRoomAlwaysFindsRoom) {
  Bind(6291456);
  const int32_t sizes[] = {81920, 212992, 3014656, 3014656};
  uint32_t block = 0;
  for (int round = 0; round < 8; ++round) {
    for (const int32_t size : sizes) {
      ++block;
      ASSERT_NE(Carve(block, size), nullptr) << "round " << round << " block " << block;
    }
  }
  EXPECT_GT(fifo.rounds(), 3);
}

// Requests of any size up to half the area, each let go at once: there is
// always room, and no byte is handed out twice.
TEST_F(FifoArea, UnusedPiecesAlwaysMakeRoomForAnyRequestThatCanFit) {
  const int64_t size = 1024 * 1024;
  Bind(size);
  std::mt19937 random(11);
  std::vector<FifoPiece*> recent;
  for (uint32_t block = 1; block <= 4000; ++block) {
    const int32_t image = 16384 * static_cast<int32_t>(1 + random() % 31);  // up to 496 KiB of the 512 KiB half
    FifoPiece* piece = Carve(block, image);
    ASSERT_NE(piece, nullptr) << block << " " << image;
    recent.push_back(piece);
    if (recent.size() > 4) recent.erase(recent.begin());
    for (FifoPiece* a : recent) {
      for (FifoPiece* b : recent) {
        if (a == b || a->BlockNumber == 0 || b->BlockNumber == 0 || a->LoadState == kCopyFree ||
            b->LoadState == kCopyFree) {
          continue;
        }
        const int64_t a_end = Offset(a) + formats::kFifoPieceHeadSize + a->DataSize;
        ASSERT_TRUE(a_end <= Offset(b) || Offset(a) >= Offset(b) + formats::kFifoPieceHeadSize + b->DataSize)
            << block;
        ASSERT_LE(a_end, size);
      }
    }
  }
}

// The newest piece goes like any other, once nothing holds it: not while
// it is pinned, being loaded or kept by its file.
TEST_F(FifoArea, TheNewestPieceGoesOnceNothingHoldsIt) {
  const int64_t s = 3 * 8192;
  Bind(formats::kFifoHeaderSize + 8192 + 2 * s - 4096);
  FifoPiece* first = Carve(1, 8192 - 36);
  FifoPiece* newest = Carve(2, s - 36);
  ASSERT_NE(newest, nullptr);
  ASSERT_NE(first, nullptr);
  // The newest piece lies in the middle: neither side of it takes another.
  ASSERT_GT(Offset(newest), formats::kFifoHeaderSize);
  ASSERT_LT(static_cast<int64_t>(bytes.size()) - (Offset(newest) + s), s);
  struct Case {
    const char* holder;
    uint16_t pins;
    uint8_t load_state;
    bool consent;
  };
  for (const Case c : {Case{"a pin", 1, kCopyLoaded, true}, Case{"a load", 0, kCopyLoading, true},
                       Case{"its file", 0, kCopyLoaded, false}}) {
    newest->Pins = c.pins;
    newest->LoadState = c.load_state;
    files.consent = c.consent;
    FifoPin pin;
    EXPECT_EQ(fifo.AllocFifoPiece(&files, nullptr, 1, 3, s - 36, &pin, false, 0), kFifoNoRoomNow) << c.holder;
    EXPECT_EQ(newest->BlockNumber, 2u) << c.holder;
    EXPECT_NE(newest->LoadState, kCopyFree) << c.holder;
  }
  newest->Pins = 0;
  newest->LoadState = kCopyLoaded;
  files.consent = true;
  FifoPiece* third = Carve(3, s - 36);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Offset(third), formats::kFifoHeaderSize);
  EXPECT_EQ(newest->LoadState, kCopyFree);
  EXPECT_EQ(fifo.header()->LastPiece, formats::kFifoHeaderSize);
  EXPECT_EQ(fifo.header()->ScanPosition, formats::kFifoHeaderSize);
  // The ring goes on from there.
  ASSERT_NE(Carve(4, s - 36), nullptr);
  EXPECT_EQ(third->Next, Offset(third) + s);
}

// A piece released while a read is still coming into it keeps its room
// until the read ends, whether its last pin went before or after: carved
// again meanwhile, the new piece would get the released block's bytes.
TEST_F(FifoArea, APieceWithAReadComingIsNotReclaimedUntilTheReadEnds) {
  for (const bool unpin_first : {true, false}) {
    SCOPED_TRACE(unpin_first ? "unpinned, then released" : "released while pinned, then unpinned");
    Bind(1 << 20);
    FifoPin pin;
    ASSERT_EQ(fifo.AllocFifoPiece(&files, nullptr, 1, 1, 3 * 8192, &pin, true, 0), kOk);
    FifoPiece* reading = pin.piece;
    fifo.StartRead(reading);
    if (unpin_first) fifo.Unpin(reading, 1, 1);
    fifo.Forget(reading, 1, 1);
    if (!unpin_first) fifo.Unpin(reading, 1, 1);
    EXPECT_NE(reading->LoadState, kCopyFree);
    EXPECT_FALSE(fifo.IsPieceReclaimable(reading, &files));

    // The read's end frees the piece (it stands for no block: not loaded).
    EXPECT_TRUE(fifo.EndRead(reading, 1, 1, true));
    EXPECT_EQ(reading->LoadState, kCopyFree);
    EXPECT_EQ(reading->ReadsInFlight, 0);
    EXPECT_TRUE(fifo.IsPieceReclaimable(reading, &files));
  }
}

// A read that ends into a piece still holding its block marks it loaded,
// and the piece stays; a failed one leaves it to be read again.
TEST_F(FifoArea, AReadEndingIntoItsPieceMarksItLoadedOnlyWhenItBroughtTheBlock) {
  Bind(1 << 20);
  for (const bool loaded : {true, false}) {
    FifoPin pin;
    const uint32_t block = loaded ? 1 : 2;
    ASSERT_EQ(fifo.AllocFifoPiece(&files, nullptr, 1, block, 8192, &pin, true, 0), kOk);
    fifo.StartRead(pin.piece);
    EXPECT_FALSE(fifo.EndRead(pin.piece, 1, block, loaded));
    EXPECT_EQ(pin.piece->LoadState, loaded ? kCopyLoaded : kCopyLoading) << loaded;
    EXPECT_EQ(pin.piece->BlockNumber, block);
    EXPECT_EQ(pin.piece->ReadsInFlight, 0);
  }
}

// Pieces whose blocks one transaction holds locked stay while it waits
// for room: when they leave too little of the area for its request, the
// request can never be met. Locks of other transactions go in time.
TEST_F(FifoArea, ATransactionsOwnLockedPiecesTellThatItsRequestCanNeverFit) {
  Bind(256 * 1024);
  constexpr int64_t kOwner = 77;
  for (uint32_t block = 1; block <= 3; ++block) {
    FifoPiece* piece = Carve(block, 80 * 1024);
    ASSERT_NE(piece, nullptr);
    auto* image = reinterpret_cast<BlockHeader*>(CCacheFifoManage::ImageOf(piece));
    image->BlockLockMode = 2;
    image->BlockLockOwner = block == 3 ? kOwner + 1 : kOwner;
  }
  struct Case {
    int64_t owner;
    int32_t size;
    bool held_back;
  };
  for (const Case c : {Case{kOwner, 90 * 1024, false}, Case{kOwner, 100 * 1024, true},
                       Case{kOwner + 1, 100 * 1024, false}, Case{0, 250 * 1024, false}}) {
    EXPECT_EQ(fifo.HeldBackBy(c.owner, c.size), c.held_back) << c.owner << " " << c.size;
  }
}

// A piece is carved in one run: locked pieces spread over the area can
// leave enough bytes in all and still no run long enough, and a request
// they hold back that way can never be met either. Pins count as staying
// only when the caller says so (a pin outlasting a long wait).
TEST_F(FifoArea, StayingPiecesThatLeaveNoRunLongEnoughHoldARequestBack) {
  Bind(256 * 1024);
  constexpr int64_t kOwner = 77;
  // 60 KiB pieces: own-locked, pinned, free to go, own-locked; the rest of
  // the area (about 16 KiB) behind them.
  FifoPiece* pieces[4];
  for (uint32_t block = 1; block <= 4; ++block) {
    pieces[block - 1] = Carve(block, 60 * 1024);
    ASSERT_NE(pieces[block - 1], nullptr);
  }
  for (FifoPiece* own : {pieces[0], pieces[3]}) {
    auto* image = reinterpret_cast<BlockHeader*>(CCacheFifoManage::ImageOf(own));
    image->BlockLockMode = 2;
    image->BlockLockOwner = kOwner;
  }
  pieces[1]->Pins = 1;
  struct Case {
    int32_t size;
    bool pins_stay;
    bool held_back;
  };
  for (const Case c : {Case{100 * 1024, false, false}, Case{130 * 1024, false, true},
                       Case{70 * 1024, false, false}, Case{70 * 1024, true, true}, Case{50 * 1024, true, false}}) {
    EXPECT_EQ(fifo.HeldBackBy(kOwner, c.size, c.pins_stay), c.held_back) << c.size << " " << c.pins_stay;
  }
  EXPECT_FALSE(fifo.HeldBackBy(kOwner + 1, 70 * 1024)) << "other owners' locks go in time";
  EXPECT_FALSE(fifo.HeldBackBy(0, 130 * 1024, true)) << "a run of 135 KiB behind the pinned piece";
  EXPECT_TRUE(fifo.HeldBackBy(0, 140 * 1024, true)) << "pins alone, when they stay";
}

// A hole between two pieces that stay, exactly one piece long, takes no
// piece of that size: the ring keeps a spare between its write and scan
// positions. A statement whose own locked pieces leave only such holes
// waited the whole ten minutes.
TEST_F(FifoArea, HolesExactlyOnePieceLongBetweenStayingPiecesHoldARequestBack) {
  Bind(256 * 1024);
  constexpr int64_t kOwner = 77;
  for (uint32_t block = 1; block <= 4; ++block) {
    FifoPiece* piece = Carve(block, 60 * 1024);
    ASSERT_NE(piece, nullptr);
    if (block == 2) continue;  // the hole: not locked, free to go
    auto* image = reinterpret_cast<BlockHeader*>(CCacheFifoManage::ImageOf(piece));
    image->BlockLockMode = 2;
    image->BlockLockOwner = kOwner;
  }
  EXPECT_TRUE(fifo.HeldBackBy(kOwner, 60 * 1024));
  EXPECT_FALSE(fifo.HeldBackBy(kOwner, 60 * 1024 - 8)) << "one with room for the spare";
}

// Random carving and releasing never hands out a byte twice: every live
// piece lies inside the area and apart from every other.
TEST_F(FifoArea, NoByteIsEverHandedOutTwice) {
  Bind(1024 * 1024);
  std::mt19937 random(7);
  std::vector<FifoPiece*> live;
  for (uint32_t block = 1; block <= 3000; ++block) {
    const int32_t size = 16384 * static_cast<int32_t>(1 + random() % 8);
    FifoPin pin;
    const int32_t rc = fifo.AllocFifoPiece(&files, nullptr, 1, block, size, &pin, false, 0);
    if (rc == kOk) {
      live.push_back(pin.piece);
      // Most pieces are let go at once; some stay pinned a while.
      if (random() % 4 != 0) fifo.Unpin(pin.piece, 1, block);
    }
    if (live.size() > 6 || rc != kOk) {
      for (FifoPiece* p : live) {
        if (p->Pins != 0 && p->BlockNumber != 0) fifo.Unpin(p, p->FileNumber, p->BlockNumber);
      }
      live.clear();
    }
    std::set<std::pair<int64_t, int64_t>> spans;
    for (int64_t at = fifo.header()->ScanPosition, steps = 0; at != 0 && steps < 1000; ++steps) {
      const FifoPiece* p = fifo.PieceAt(at);
      ASSERT_NE(p, nullptr);
      if (p->LoadState != kCopyFree && p->BlockNumber != 0) {
        const int64_t end = at + formats::kFifoPieceHeadSize + p->DataSize;
        ASSERT_LE(end, fifo.size());
        for (const auto& [from, to] : spans) ASSERT_TRUE(end <= from || at >= to) << block;
        spans.insert({at, end});
      }
      at = p->Next;
    }
  }
  EXPECT_GT(fifo.rounds(), 5);
}

TEST_F(FifoArea, ARestartRebindsValidPiecesAndQueuesTheChangedOnes) {
  const int64_t s = 8192;
  Bind(formats::kFifoHeaderSize + 4 * s + 8);
  FifoPiece* changed = Carve(1, s - 36);
  FifoPiece* clean = Carve(2, s - 36);
  FifoPiece* loading = Carve(3, s - 36);
  ASSERT_NE(loading, nullptr);
  reinterpret_cast<BlockHeader*>(CCacheFifoManage::ImageOf(changed))->Dirty = 1;
  loading->LoadState = kCopyLoading;
  clean->Pins = 3;  // pins of the run that ended
  CCacheFifoManage again;
  again.InitFifo(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  EXPECT_EQ(again.ReInitFifo(nullptr, &files), kOk);
  EXPECT_EQ(files.attached, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(files.queued, (std::vector<uint32_t>{1}));
  EXPECT_EQ(clean->Pins, 0);
  EXPECT_EQ(loading->LoadState, kCopyFree);
}

TEST_F(FifoArea, ADamagedTagEndsTheWalkAndFailsTheRestart) {
  const int64_t s = 8192;
  Bind(formats::kFifoHeaderSize + 2 * s + 8);
  FifoPiece* first = Carve(1, s - 36);
  FifoPiece* second = Carve(2, s - 36);
  ASSERT_NE(second, nullptr);
  std::memcpy(second->Tag, "XXXX", 4);
  CCacheFifoManage again;
  again.InitFifo(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  EXPECT_EQ(again.ReInitFifo(nullptr, &files), kCacheDataIdIncorrect);
  // The search for room stops at the damage instead of walking past it.
  ++first->Pins;
  EXPECT_FALSE(again.FindFree(&files, s));
  // A link out of the area is no piece.
  first->Next = static_cast<int64_t>(bytes.size()) + 64;
  EXPECT_EQ(again.PieceAt(first->Next), nullptr);
}

}  // namespace
}  // namespace trelun::storage::testing
