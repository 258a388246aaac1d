/*
 * Exercises the storage behind text keys of a memory B-tree index: key blocks that texts are
 * appended to, and a recycle map whose words head lists of freed buffers by size. The fixture
 * opens a file over a zeroed image and adds one index; Init must run before Insert, because it
 * creates the root, the map and the first key block. Insert passes PlainTexts to InsertMetaKey as
 * text writer and as reclaimer of deleted texts. Results are checked against map words, block
 * headers and free buffers read straight from the image. References are file offsets plus one,
 * hence the `reference - 1` in the tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_key_text.h"
#include "formats/row_block.h"
#include "server/storage/btree/table_btree_node.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using storage::testing::BTreeFakes;
using storage::testing::RecycleChain;
using storage::testing::StampContext;
using storage::testing::ZeroImage;

constexpr uint32_t kIndex = 41;
constexpr uint8_t kMultiWordKind = 18;
constexpr uint8_t kLeafMetaKind = 20;

// Writes each text as a run of one byte and remembers where it went; the
// pending-deletion list is a list of (offset, size) it gives back.
struct PlainTexts : IMemoryKeyTexts {
  struct Written {
    int64_t offset;
    int32_t length;
  };
  std::vector<Written> written;
  std::vector<Written> pending;
  int32_t reclaims = 0;
  uint8_t fill = 0x5a;

  int32_t WriteText(uint8_t* address, int32_t length, int64_t offset, const IndexSearchState&) override {
    std::memset(address, fill, static_cast<size_t>(length));
    written.push_back({offset, length});
    return kOk;
  }
  int32_t ReclaimPending(CMemoryBTreeFile& file, const IndexFileContext& context,
                         const IndexSearchState& state) override {
    ++reclaims;
    const auto id = static_cast<uint32_t>(state.index->m_nIndexID);
    // Runs inside the insert that found texts waiting, so what is given back here is already on
    // the free lists when that insert looks for a buffer.
    for (const Written& text : pending) {
      if (int32_t code = file.ReturnKeyBuffer(context, id, text.offset, text.length); code != kOk) return code;
    }
    pending.clear();
    // Clearing the two pending words keeps the next insert from asking for a reclaim again;
    // emptying the vector alone would not.
    uint8_t* map = file.RecycleMapBlockOf(id);
    std::memset(map + kRecycleMapOffset, 0, 16);  // words 0 and 1
    return kOk;
  }
};

class KeyTextStorage : public ::testing::Test {
 protected:
  void SetUp() override { Open(16 << 20); }
  // Replaces the image and the file but keeps `texts`, `stamp` and the records in `fakes`. A test
  // that opens again for each case gets empty free lists, and has to clear the recorded calls
  // itself.
  void Open(size_t size) {
    image = std::make_unique<ZeroImage>(size);
    file = std::make_unique<CMemoryBTreeFile>(fakes.services());
    ASSERT_EQ(file->SetFileAddr(image->base(), image->size()), kOk);
    index.m_nIndexID = static_cast<int32_t>(kIndex);
    index.m_nIndexType = kMultiWordKind;
    std::strcpy(index.m_sIndexName, "words");
    fakes.descriptors.by_id[static_cast<int32_t>(kIndex)] = &index;
    const uint8_t types[] = {2};
    ASSERT_EQ(file->AddIndexEntry(Context(), kIndex, 1, types), kOk);
  }
  IndexFileContext Context() { return StampContext(++stamp); }
  // The kind goes into the descriptor too, where Insert reads its key_kind, so both calls name the
  // same kind.
  int32_t Init(uint8_t kind = kMultiWordKind) {
    index.m_nIndexType = kind;
    return file->InitIndexStorage(Context(), kIndex, kind);
  }
  // Stores a text of `length` bytes: the code, the reference in *reference.
  int32_t Insert(int64_t length, int64_t* reference = nullptr) {
    IndexSearchState state;
    state.index = &index;
    state.key_kind = static_cast<uint8_t>(index.m_nIndexType);
    // stored_key carries the length in and the reference out: a text placed at byte 56 of a key
    // block comes back as the block's offset + 57.
    state.stored_key = length;
    const int32_t code = file->InsertMetaKey(Context(), texts, state);
    if (reference != nullptr) *reference = state.stored_key;
    return code;
  }
  // Words are 64 bits wide, counted from kRecycleMapOffset within the map block. A free buffer
  // below 7200 bytes is listed under word size / 8, so 120 bytes go to word 15; buffers from 7200
  // bytes up share word 900.
  int64_t Word(int32_t word) {
    int64_t value = 0;
    std::memcpy(&value, file->RecycleMapBlockOf(kIndex) + kRecycleMapOffset + word * 8, sizeof value);
    return value;
  }
  void SetWord(int32_t word, int64_t value) {
    std::memcpy(file->RecycleMapBlockOf(kIndex) + kRecycleMapOffset + word * 8, &value, sizeof value);
  }
  // The key block at the head of the chain: its file offset.
  int64_t CurrentBlockOffset() { return LAYOUT_LOAD(image->base() + Word(kCurrentKeyBlockWord), BlockMapEntry, block_offset); }
  uint8_t* At(int64_t offset) { return image->base() + offset; }
  // Lengths of the buffers on the list of a class, head first.
  std::vector<int32_t> List(int32_t size_class) {
    std::vector<int32_t> sizes;
    // Offset 0 ends a list. The bound of 100 makes a list whose links loop show up as 100 lengths
    // instead of a test that never ends.
    for (int64_t at = Word(size_class); at != 0 && sizes.size() < 100; at = LAYOUT_LOAD(At(at), FreeKeyBuffer, next)) {
      sizes.push_back(LAYOUT_LOAD(At(at), FreeKeyBuffer, size));
    }
    return sizes;
  }
  // A text of `length` appended and given back: a free buffer of that size.
  int64_t FreeBufferOf(int32_t length) {  // with no other buffer free
    // `length` must be a multiple of 8 and at least 32. A text of 13 bytes, for one, is written as
    // 32, so giving back 13 would not match the buffer.
    int64_t reference = 0;
    EXPECT_EQ(Insert(length, &reference), kOk);
    EXPECT_EQ(file->ReturnKeyBuffer(Context(), kIndex, reference - 1, length), kOk);
    return reference - 1;
  }
  int64_t KeyBlocksOwned() {
    // The result is a total in bytes, not a number of blocks. Besides the key blocks it holds one
    // kBTreeNodeSize, which is still counted after the root has been dropped and so stands for the
    // recycle-map block.
    int32_t blocks = 0;
    int32_t second = 0;
    int64_t bytes = 0;
    StorageCallContext call;
    EXPECT_EQ(file->GetObjectBlockCounts(call, static_cast<int32_t>(kIndex), 0, &blocks, &second, &bytes), kOk);
    return bytes;
  }

  // Members are destroyed in reverse order, so the file goes before the image it is mapped on and
  // before the descriptor and services it was given.
  BTreeFakes fakes;
  IndexInfo index{};
  PlainTexts texts;
  std::unique_ptr<ZeroImage> image;
  std::unique_ptr<CMemoryBTreeFile> file;
  int64_t stamp = 7000;
};

TEST_F(KeyTextStorage, ANewIndexGetsARootARecycleMapAndAKeyBlockAndItsFirstTextGoesTo56) {
  ASSERT_EQ(Init(), kOk);
  uint32_t root = 0;
  uint32_t map = 0;
  ASSERT_EQ(file->GetRootBlock(&root, kIndex), kOk);
  ASSERT_EQ(file->GetMetaBlock(kIndex, &map), kOk);
  EXPECT_NE(root, 0u);
  EXPECT_NE(map, 0u);
  // With a single key block the chain has one entry, which is both its head and the current block.
  EXPECT_EQ(Word(kKeyChainWord), Word(kCurrentKeyBlockWord));
  const int64_t block = CurrentBlockOffset();
  EXPECT_EQ(block % kBTreeKeyBlockSize, 0);
  EXPECT_EQ(LAYOUT_LOAD(At(block), BlockHeader, ObjectId), kIndex);
  EXPECT_EQ(LAYOUT_LOAD(At(block), MetaKeyBlockHeader, Level), 5);
  EXPECT_EQ(LAYOUT_LOAD(At(block), MetaKeyBlockHeader, FirstFreeByte), 56u);

  int64_t reference = 0;
  // The 40 bytes fill 56 to 95 and move FirstFreeByte to 96, where the next text starts. Its 13
  // bytes round up to 16 and are then raised to the minimum of 32.
  ASSERT_EQ(Insert(40, &reference), kOk);
  EXPECT_EQ(reference, block + 57);
  EXPECT_EQ(LAYOUT_LOAD(At(block), MetaKeyBlockHeader, FirstFreeByte), 96u);
  EXPECT_EQ(LAYOUT_LOAD(At(block), MetaKeyBlockHeader, Reserved52), 1);  // texts in the block
  // Lengths are whole 8 bytes and at least a list's smallest buffer.
  ASSERT_EQ(Insert(13, &reference), kOk);
  EXPECT_EQ(reference, block + 97);
  EXPECT_EQ(texts.written.back().length, 32);
}

// The search covers the text's own class and the one after it, then falls back to appending. A
// rest too small to be worth a list stays with the text, which is then written at the buffer's
// full length.
TEST_F(KeyTextStorage, ATextTakesABufferOfItsClassOrTheNextAndSplitsOnlyWhenEnoughIsLeft) {
  struct Case {
    const char* name;
    std::vector<int32_t> free;  // buffers given back in this order before the insert
    int32_t text;
    int32_t taken_from;         // index into `free`; -1: appended at the block's end
    int32_t taken;              // length written
    int32_t rest_class;         // the class the split-off rest went to (0: none)
  };
  // Rests of 8 (128 - 120) and 40 (7240 - 7200) are not split off. Rests of 800, 808 and 1792 are,
  // and land in classes 100, 101 and 224, a class being the size divided by 8. A 7192-byte text
  // has class 899, so its second class is 900, the shared list of large buffers, where sizes
  // differ and each candidate must be compared. A text of 120 looks in 15 and 16, which leaves the
  // 136-byte buffer in 17 unseen.
  const Case cases[] = {
      {"a 120-byte text takes a 128-byte buffer whole", {128}, 120, 0, 128, 0},
      {"a 7200-byte text splits an 8000-byte buffer", {8000}, 7200, 0, 7200, 100},
      {"a 7200-byte text takes a 7240-byte buffer whole", {7240}, 7200, 0, 7240, 0},
      {"a 7192-byte text takes a large buffer through the second class", {8000}, 7192, 0, 7192, 101},
      {"a 7192-byte text takes its own class first", {8000, 7192}, 7192, 1, 7192, 0},
      {"a 7208-byte text passes a smaller large buffer for the first fit", {9000, 7200}, 7208, 0, 7208, 224},
      {"a buffer two classes up is not looked at", {136}, 120, -1, 120, 0},
      {"a smaller large buffer alone is passed over", {7200}, 7208, -1, 7208, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(16 << 20);
    ASSERT_EQ(Init(), kOk);
    std::vector<int64_t> buffers;
    // All buffers are placed before the first is given back. Otherwise the insert of 7192 would
    // split the 8000 bytes just freed and the case would start from other lists.
    for (const int32_t size : c.free) {
      int64_t reference = 0;
      ASSERT_EQ(Insert(size, &reference), kOk);
      buffers.push_back(reference - 1);
    }
    for (size_t i = 0; i < buffers.size(); ++i) {
      ASSERT_EQ(file->ReturnKeyBuffer(Context(), kIndex, buffers[i], c.free[i]), kOk);
    }
    // Read after the buffers are back: an appended text must start exactly here.
    const uint32_t before = LAYOUT_LOAD(At(CurrentBlockOffset()), MetaKeyBlockHeader, FirstFreeByte);
    texts.written.clear();
    int64_t reference = 0;
    ASSERT_EQ(Insert(c.text, &reference), kOk);
    ASSERT_EQ(texts.written.size(), 1u);
    EXPECT_EQ(texts.written[0].length, c.taken);
    EXPECT_EQ(reference - 1, c.taken_from < 0 ? CurrentBlockOffset() + before : buffers[c.taken_from]);
    if (c.rest_class != 0) {
      ASSERT_FALSE(List(c.rest_class).empty());
      EXPECT_EQ(List(c.rest_class).front(), c.free[c.taken_from] - c.text);
      // The text takes the front of the buffer and the rest begins right behind it: 7200 out of
      // 8000 leaves 800 free bytes at the buffer's offset + 7200, now the head of class 100.
      EXPECT_EQ(Word(c.rest_class), reference - 1 + c.text);
    }
  }
}

// Damage in a free list must not fail the insert. The list's word is set to 0, which gives up its
// buffers, the damage is logged, and the text is appended as if nothing had been free.
TEST_F(KeyTextStorage, ADamagedListIsGivenUpAtItsHeadAndTheTextAppended) {
  struct Case {
    const char* name;
    int32_t text;
    int32_t buffer;
    int32_t list;
    int32_t code;
    // Gets the free buffer's bytes and a copy of the list's head; the caller writes the copy back,
    // so a case can damage either one.
    void (*damage)(uint8_t* buffer, int64_t* link);
  };
  // The size of 1 << 20 exceeds a whole key block of 262144 bytes. In the looping case the text is
  // 9000 bytes against a buffer of 8000, so the search has to follow `next`, which leads back to
  // the same buffer; a text of 8000 would have fitted at once and never met the loop. Damage found
  // in an exact class is logged as 111001005, in the large list as 111001003.
  const Case cases[] = {
      {"an exact list member that is not free", 120, 120, 15, 111001005,
       [](uint8_t* b, int64_t*) { b[0] = 2; }},
      {"a large list member that is not free", 8000, 8000, 900, 111001003,
       [](uint8_t* b, int64_t*) { b[0] = 7; }},
      {"a size leaving the key block", 8000, 8000, 900, 111001003,
       [](uint8_t* b, int64_t*) { LAYOUT_STORE(b, FreeKeyBuffer, size, 1 << 20); }},
      {"a head outside every key block of the index", 120, 120, 15, 111001005,
       [](uint8_t*, int64_t* link) { *link = 262144 + 100; }},
      {"a large list that loops", 9000, 8000, 900, 111001003,
       [](uint8_t* b, int64_t* link) { LAYOUT_STORE(b, FreeKeyBuffer, next, *link); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(16 << 20);
    ASSERT_EQ(Init(), kOk);
    const int64_t buffer = FreeBufferOf(c.buffer);
    int64_t head = Word(c.list);
    ASSERT_EQ(head, buffer);
    c.damage(At(buffer), &head);
    SetWord(c.list, head);
    const uint32_t before = LAYOUT_LOAD(At(CurrentBlockOffset()), MetaKeyBlockHeader, FirstFreeByte);
    trelun::testing::TraceCapture trace;
    int64_t reference = 0;
    ASSERT_EQ(Insert(c.text, &reference), kOk);
    EXPECT_EQ(reference - 1, CurrentBlockOffset() + before);
    EXPECT_EQ(Word(c.list), 0);
    bool logged = false;
    for (const auto& line : trace.Lines()) {
      // The line has to name the index as well as carry the code, the name and id being those set
      // in Open.
      logged = logged || (line.code == c.code && line.text.find("words(41)") != std::string::npos);
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(KeyTextStorage, AFullKeyBlockIsRetiredAndANewOneHeadsTheChain) {
  ASSERT_EQ(Init(), kOk);
  const int64_t first_entry = Word(kKeyChainWord);
  const int64_t first = CurrentBlockOffset();
  // 262144 - 56 = 262088 bytes of texts: four of 61440 leave 16328.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Insert(61440), kOk);
  ASSERT_EQ(Insert(16000), kOk);  // 328 bytes left
  ASSERT_EQ(CurrentBlockOffset(), first);
  int64_t reference = 0;
  // 400 bytes do not fit the 328 that are left, so a new block is taken. Those 328 bytes go to
  // list 328 / 8 = 41, a class that merely equals the index id.
  ASSERT_EQ(Insert(400, &reference), kOk);
  const int64_t second = CurrentBlockOffset();
  EXPECT_NE(second, first);
  EXPECT_EQ(reference, second + 57);
  EXPECT_EQ(Word(kCurrentKeyBlockWord), Word(kKeyChainWord));
  EXPECT_EQ(LAYOUT_LOAD(At(Word(kKeyChainWord)), BlockMapEntry, next), first_entry);
  // The retired block's tail became a free buffer of its class.
  EXPECT_EQ(List(41), std::vector<int32_t>{328});
  // The tail handed to the free list counts as used, so the retired block reads as full and
  // nothing can be appended to it.
  EXPECT_EQ(LAYOUT_LOAD(At(first), MetaKeyBlockHeader, FirstFreeByte), 262144u);
}

TEST_F(KeyTextStorage, RequestsTheStorageCannotTakeChangeNothing) {
  ASSERT_EQ(Init(), kOk);
  const int64_t block = CurrentBlockOffset();
  std::vector<uint8_t> before(At(0), At(0) + 2 * 1048576 + kBTreeKeyBlockSize);
  // 61440 is the longest text taken, as other tests here store it; one byte more is refused before
  // any byte of the image changes.
  EXPECT_EQ(Insert(61441), kInvalidCacheSize);
  EXPECT_EQ(Insert(0), kBadArgument);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), At(0)));
  EXPECT_EQ(LAYOUT_LOAD(At(block), MetaKeyBlockHeader, FirstFreeByte), 56u);
  EXPECT_TRUE(texts.written.empty());
  // Buffers given back must lie in a key block of the index.
  EXPECT_EQ(file->ReturnKeyBuffer(Context(), kIndex, block + 56, 24), kBadArgument);
  // Byte 8 lies in the block's 56-byte header. The next request starts 32 bytes before the block's
  // end and would run 32 bytes past it.
  EXPECT_EQ(file->ReturnKeyBuffer(Context(), kIndex, block + 8, 64), kBlockDataLocationIncorrect);
  EXPECT_EQ(file->ReturnKeyBuffer(Context(), kIndex, block + 262144 - 32, 64), kBlockDataLocationIncorrect);
  EXPECT_EQ(file->ReturnKeyBuffer(Context(), kIndex + 1, block + 56, 64), kRecycleMapNumberError);
  // A class below 4 is a damaged request: logged, nothing taken.
  trelun::testing::TraceCapture trace;
  int32_t length = 16;
  // Preset to a value other than 0, so the check shows that the call itself reports no buffer,
  // although it returns kOk.
  int64_t offset = 5;
  EXPECT_EQ(file->GetBufferFromRecycleMap(Context(), kIndex, &length, 2, &offset), kOk);
  EXPECT_EQ(offset, 0);
  bool logged = false;
  for (const auto& line : trace.Lines()) logged = logged || line.code == 111001007;
  EXPECT_TRUE(logged);
  // Without storage of its own an index takes no text.
  SetWord(kKeyChainWord, 0);
  SetWord(kCurrentKeyBlockWord, 100);
  EXPECT_EQ(Insert(40), kMetadataBlockNumberIncorrect);
  // The chain words are still broken at this point, yet the answer changes: the map block's owner
  // is checked before the key block is looked up.
  LAYOUT_STORE(file->RecycleMapBlockOf(kIndex), BlockHeader, ObjectId, kIndex + 1);
  EXPECT_EQ(Insert(40), kRecycleMapNumberError);
}

TEST_F(KeyTextStorage, TheDeletedTextsWaitingAreReclaimedBeforeTheNextText) {
  ASSERT_EQ(Init(), kOk);
  int64_t reference = 0;
  ASSERT_EQ(Insert(200, &reference), kOk);
  texts.pending.push_back({reference - 1, 200});
  // The words in the map make the insert call for a reclaim; the fake's own list then says what to
  // give back. One waiting text is both first and last.
  SetWord(kPendingFirstWord, reference - 1);
  SetWord(kPendingLastWord, reference - 1);
  int64_t again = 0;
  ASSERT_EQ(Insert(200, &again), kOk);
  EXPECT_EQ(texts.reclaims, 1);
  EXPECT_EQ(again, reference);
  ASSERT_EQ(Insert(200), kOk);
  EXPECT_EQ(texts.reclaims, 1);  // nothing waits any more
}

TEST_F(KeyTextStorage, DropAndTruncateGiveBackEveryKeyBlockAndTheRecycleMap) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool drop;
  };
  const Case cases[] = {
      {"a multi-word index dropped", kMultiWordKind, true},
      {"a multi-word index emptied", kMultiWordKind, false},
      {"a leaf meta-key index dropped", kLeafMetaKind, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(16 << 20);
    ASSERT_EQ(Init(c.kind), kOk);
    uint32_t root = 0;
    ASSERT_EQ(file->GetRootBlock(&root, kIndex), kOk);
    std::set<int32_t> blocks;
    // Four texts of 61440 bytes fit the 262088 usable bytes of a block, so nine spread over the
    // blocks as 4, 4 and 1.
    if (c.kind == kMultiWordKind) {
      // Three key blocks.
      for (int i = 0; i < 9; ++i) ASSERT_EQ(Insert(61440), kOk);
    } else {
      // The meta-key storage takes its later key blocks itself, unchained.
      uint32_t number = 0;
      uint64_t entry = 0;
      // Init made the first key block, and these two bring this kind to the same three as the
      // other.
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(file->AllocBlock(Context(), nullptr, kIndex, &number, &entry, kBTreeKeyBlockSize, kBTreeKeyBlockKind),
                  kOk);
        WriteMetaKeyBlockHeader(file->ConvertBlockNotoAddr(Context(), nullptr, number, 1), kIndex);
        LAYOUT_STORE(file->ConvertBlockNotoAddr(Context(), nullptr, number, 1), BlockHeader, ObjectId, kIndex);
      }
    }
    EXPECT_EQ(KeyBlocksOwned(), 3 * kBTreeKeyBlockSize + kBTreeNodeSize);
    const size_t recycled = RecycleChain(*file).size();
    StorageCallContext call;
    call.stamp = ++stamp;
    ASSERT_EQ(c.drop ? file->DropObject(call, kIndex) : file->TruncateObject(call, kIndex), kOk);
    EXPECT_EQ(KeyBlocksOwned(), 0);
    // Three key blocks, the recycle-map block and the root.
    EXPECT_EQ(RecycleChain(*file).size(), recycled + 5);
    EXPECT_EQ(fakes.release.roots, std::vector<uint32_t>{root});
    // The fakes outlive Open, so a root left here would be counted in the next case.
    fakes.release.roots.clear();
    // Starts at 1 so that 0 must come from the call. Dropping removes the directory entry and the
    // id becomes invalid; truncating keeps the entry, without a map.
    uint32_t map = 1;
    EXPECT_EQ(file->GetMetaBlock(kIndex, &map), c.drop ? kIndexIdInvalid : kOk);
    EXPECT_EQ(map, 0u);
  }
}

// Dropping the root leaves the key blocks and the map in place. The next Init releases them before
// it builds new storage, otherwise the old blocks would still be counted beside the new one.
TEST_F(KeyTextStorage, AnEmptiedTreesStorageGoesWhenTheNextInsertMakesItAgain) {
  ASSERT_EQ(Init(), kOk);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Insert(61440), kOk);  // two key blocks
  ASSERT_EQ(file->DropRootBlock(Context(), kIndex), kOk);
  EXPECT_EQ(KeyBlocksOwned(), 2 * kBTreeKeyBlockSize + kBTreeNodeSize);
  ASSERT_EQ(Init(), kOk);
  EXPECT_EQ(KeyBlocksOwned(), kBTreeKeyBlockSize + kBTreeNodeSize);
  EXPECT_EQ(LAYOUT_LOAD(At(CurrentBlockOffset()), MetaKeyBlockHeader, FirstFreeByte), 56u);
}

}  // namespace
}  // namespace trelun
