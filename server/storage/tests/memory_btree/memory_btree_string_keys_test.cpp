// The string kinds of a memory B-tree index as the file serves them: the
// text is stored once, each word position of the multi-word kinds gives
// one tree key with the stored text's reference, and a delete or undo
// removes every position's key and hands the stored text back once, after
// checking that the tree's reference names a key block of the index. The
// key class is a stand-in that records what the tree was asked.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "formats/layout_field.h"
#include "formats/memory_key_text.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using storage::testing::BTreeFakes;
using storage::testing::FakeKeyServices;
using storage::testing::StampContext;
using storage::testing::ZeroImage;

constexpr uint32_t kIndex = 52;

// Copies each text into its key block; the stored texts are what the
// stand-in's delete reports.
struct CopiedTexts : IMemoryKeyTexts {
  // Grows by one per WriteText call, so its size counts the texts stored and its last entry is the
  // latest one. The offsets are plain, without the one that a reference adds.
  std::vector<int64_t> written;  // file offsets
  // An insert request carries its text in the high cell. The block is zeroed over the whole length
  // first, so a text shorter than length leaves zeros behind it, and a longer one is cut at length
  // instead of running past the block.
  int32_t WriteText(uint8_t* address, int32_t length, int64_t offset, const IndexSearchState& state) override {
    const ValueCell& text = state.parts[0].high;
    std::memset(address, 0, static_cast<size_t>(length));
    std::memcpy(address, text.Text(), std::min<size_t>(text.length, static_cast<size_t>(length)));
    written.push_back(offset);
    return kOk;
  }
  int32_t ReclaimPending(CMemoryBTreeFile&, const IndexFileContext&, const IndexSearchState&) override {
    return kOk;
  }
};

// Records each tree call; answers come from a script (then 0).
struct RecordingKeyClass : IMemoryStringKeyClass {
  // One record per InsertKey call: the reference from the low cell, the text from the high cell,
  // and the state's first_key flag as it stood during the call.
  struct Inserted {
    int64_t reference;
    std::string text;
    int32_t first_key;
  };
  std::vector<Inserted> inserted;
  std::vector<std::string> removed;
  // Runs in step with removed: entry k of both belongs to the same RemoveKey call.
  std::vector<bool> removed_as_undo;
  std::vector<int64_t> marked;
  // Each InsertKey call takes one answer from the front. Once the script is used up, further calls
  // get kOk, so a test lists the answers up to the last one that matters.
  std::deque<int32_t> insert_answers;
  int64_t reported_offset = 0;  // what a remove reports as the stored text (-1: the last stored)
  // Set by InsertKey from the state's stored_key less one, because a reference is the text's file
  // offset plus one. RemoveKey hands it back when reported_offset is -1.
  int64_t last_stored = 0;
  int32_t meta_stores = 0;
  CopiedTexts blocks;
  bool meta_kind = false;

  int64_t StoredKeySize(const IndexSearchState& state) const override { return state.parts[0].high.length + 8; }
  // For a meta kind there is no key block writer, so the null answer leaves StoreMetaKey as the
  // way to store the text. Otherwise blocks takes it and records the offset.
  IMemoryKeyTexts* KeyBlocks() override { return meta_kind ? nullptr : &blocks; }
  int32_t StoreMetaKey(CMemoryBTreeFile&, const IndexFileContext&, IndexSearchState& state) override {
    ++meta_stores;
    state.stored_key = 4096 + 1;  // a reference the stand-in storage made up
    return kOk;
  }
  // The call is recorded before the answer is chosen, so refused and repeated attempts count in
  // inserted as well. Tests rely on this to see how often the tree was asked.
  int32_t InsertKey(CMemoryBTreeFile&, const IndexFileContext&, uint32_t, IndexSearchState& state) override {
    const ValueCell& text = state.parts[0].high;
    inserted.push_back({state.parts[0].low.Bigint(), std::string(text.Text(), text.length), state.first_key});
    last_stored = state.stored_key - 1;
    if (insert_answers.empty()) return kOk;
    const int32_t answer = insert_answers.front();
    insert_answers.pop_front();
    // A wait answer must also say whom to wait for. The wait test expects this same 777 in the
    // list of transactions waited for.
    if (answer == kUniqueKeyWait) state.conflicting_transaction = 777;
    return answer;
  }
  // Removal requests carry the text in the low cell, where inserts use the high one. The
  // stored_key set here is a plain file offset, not an offset plus one as on insert.
  int32_t RemoveKey(CMemoryBTreeFile&, const IndexFileContext&, uint32_t, IndexSearchState& state,
                    bool undo) override {
    const ValueCell& text = state.parts[0].low;
    removed.emplace_back(text.Text(), text.length);
    removed_as_undo.push_back(undo);
    state.stored_key = reported_offset == -1 ? last_stored : reported_offset;
    return kOk;
  }
  // Reports no duplicate in any case, so in these tests a duplicate can come only from the
  // insert_answers script.
  int32_t CheckUniqueKey(CMemoryBTreeFile&, const IndexFileContext&, uint32_t, IndexSearchState&, bool) override {
    return kOk;
  }
  int32_t MarkTextDeleted(CMemoryBTreeFile&, const IndexFileContext&, const IndexSearchState&,
                          int64_t offset) override {
    marked.push_back(offset);
    return kOk;
  }
};

// Serves a single class under a single kind and answers null for any other, which is how a test
// gets a string kind that has no class.
struct OneClass : IMemoryStringKeyClasses {
  IMemoryStringKeyClass* registered = nullptr;
  uint8_t kind = 0;
  IMemoryStringKeyClass* ClassOf(uint8_t asked) override { return asked == kind ? registered : nullptr; }
};

// The stamp keeps rising when a test opens another file, so operations in later cases still get
// newer stamps. The image is declared before the file and is therefore destroyed after it.
class MemoryBTreeStringKeys : public ::testing::Test {
 protected:
  // Builds a new file over a fresh 16 MiB zero image and adds one index of the given kind. It may
  // be called repeatedly in one test. Its assertions return from this helper only, so callers wrap
  // it in ASSERT_NO_FATAL_FAILURE.
  void Open(uint8_t kind) {
    image = std::make_unique<ZeroImage>(16 << 20);
    classes.kind = kind;
    classes.registered = &keys;
    // Kinds 20 and 25 store through StoreMetaKey. As this flag lives in keys, a test that resets
    // keys must do so before calling Open, or the flag is lost.
    keys.meta_kind = kind == 20 || kind == 25;
    MemoryIndexFileServices services = fakes.services();
    services.keys = &key_services;
    services.strings = &classes;
    file = std::make_unique<CMemoryBTreeFile>(services);
    ASSERT_EQ(file->SetFileAddr(image->base(), image->size()), kOk);
    index.m_nIndexID = static_cast<int32_t>(kIndex);
    index.m_nIndexType = kind;
    std::strcpy(index.m_sIndexName, "words");
    fakes.descriptors.by_id[static_cast<int32_t>(kIndex)] = &index;
    const uint8_t types[] = {static_cast<uint8_t>(ValueType::Varchar), static_cast<uint8_t>(ValueType::Bigint)};
    ASSERT_EQ(file->AddIndexEntry(StampContext(10), kIndex, 2, types), kOk);
  }
  // Puts the text where the key class will read it: the high cell for an insert, the low cell for
  // a delete or undo. The length is passed explicitly, so a zero byte inside or at the end of the
  // text is counted.
  IndexSearchState Request(const std::string& text, uint8_t kind, bool for_insert) {
    IndexSearchState state;
    state.index = &index;
    state.index_id = kIndex;
    state.key_kind = kind;
    state.data_id = 9001;
    state.part_count = 1;
    state.parts[0].value_type = static_cast<uint8_t>(ValueType::Varchar);
    const ValueCell cell = BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
    (for_insert ? state.parts[0].high : state.parts[0].low) = cell;
    return state;
  }
  // The reference is copied out whatever the result code is, so it means something only after kOk.
  // It is the text's file offset plus one.
  int32_t Insert(const std::string& text, int64_t* reference = nullptr) {
    IndexSearchState state = Request(text, static_cast<uint8_t>(index.m_nIndexType), true);
    const int32_t code = file->InsertIndex(StampContext(++stamp), state);
    if (reference != nullptr) *reference = state.stored_key;
    return code;
  }
  int32_t Remove(const std::string& text, bool undo) {
    IndexSearchState state = Request(text, static_cast<uint8_t>(index.m_nIndexType), false);
    return undo ? file->UndoInsertIndex(StampContext(++stamp), state) : file->DeleteIndex(StampContext(++stamp), state);
  }
  uint32_t Root() {
    uint32_t root = 0;
    EXPECT_EQ(file->GetRootBlock(&root, kIndex), kOk);
    return root;
  }
  // The file offset of the current key block.
  int64_t CurrentKeyBlock() {
    // Two steps lead to the block: a word in the index's recycle map block holds the file offset
    // of a block map entry, and that entry holds the key block's offset. The map block must exist,
    // so call this only after a text was stored.
    int64_t entry = 0;
    std::memcpy(&entry, file->RecycleMapBlockOf(kIndex) + kRecycleMapOffset + kCurrentKeyBlockWord * 8, 8);
    return LAYOUT_LOAD(image->base() + entry, BlockMapEntry, block_offset);
  }

  BTreeFakes fakes;
  FakeKeyServices key_services;
  RecordingKeyClass keys;
  OneClass classes;
  IndexInfo index{};
  std::unique_ptr<ZeroImage> image;
  std::unique_ptr<CMemoryBTreeFile> file;
  int64_t stamp = 100;
};

TEST_F(MemoryBTreeStringKeys, EachWordPositionGivesOneKeyOverOneStoredText) {
  struct Case {
    const char* name;
    uint8_t kind;
    std::string text;
    // Byte offsets into the text, not character counts: a 3-byte character followed by "a" gives 0
    // and 3.
    std::vector<int64_t> positions;  // from the stored text's reference
    std::vector<std::string> keys;
  };
  // In "ab, cd" the comma is byte 2 and the blank byte 3, so keys start at 0, 1, 4 and 5, and each
  // runs to the end of the text. Kind 19 takes the same text as one key from 0.
  const Case cases[] = {
      {"a comma and a blank between two words", 18, "ab, cd", {0, 1, 4, 5}, {"ab, cd", "b, cd", "cd", "d"}},
      {"the same in the other multi-word kind", 16, "ab, cd", {0, 1, 4, 5}, {"ab, cd", "b, cd", "cd", "d"}},
      {"a terminating zero is not a character", 18, std::string("x.y\0", 4), {0, 2}, {"x.y", "y"}},
      {"a 3-byte character is one position", 18, "\xE2\x82\xAC" "a", {0, 3}, {"\xE2\x82\xAC" "a", "a"}},
      {"separators alone", 18, ", ;\t.:\r\n", {}, {}},
      {"an empty text", 18, "", {}, {}},
      {"the whole text in the common kind", 19, "ab, cd", {0}, {"ab, cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys = RecordingKeyClass{};
    ASSERT_NO_FATAL_FAILURE(Open(c.kind));
    int64_t reference = 0;
    ASSERT_EQ(Insert(c.text, &reference), kOk);
    ASSERT_EQ(keys.inserted.size(), c.positions.size());
    if (c.positions.empty()) {
      // Nothing is stored and the tree is not asked.
      EXPECT_TRUE(keys.blocks.written.empty());
      continue;
    }
    // A new index's first text goes to offset 56 of its first key block.
    EXPECT_EQ(reference, CurrentKeyBlock() + 57);
    // One write however many positions follow: four keys of "ab, cd" share the single stored text.
    EXPECT_EQ(keys.blocks.written, std::vector<int64_t>{reference - 1});
    for (size_t k = 0; k < c.positions.size(); ++k) {
      // A key's reference points into the stored text, so with the text at reference R the key
      // "cd" carries R + 4. Only the first position has first_key set.
      EXPECT_EQ(keys.inserted[k].reference, reference + c.positions[k]);
      EXPECT_EQ(keys.inserted[k].text, c.keys[k]);
      EXPECT_EQ(keys.inserted[k].first_key, k == 0 ? 1 : 0);
    }
  }
}

TEST_F(MemoryBTreeStringKeys, ADeleteOrUndoRemovesEveryPositionAndReleasesTheTextOnce) {
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "delete");
    keys = RecordingKeyClass{};
    ASSERT_NO_FATAL_FAILURE(Open(18));
    int64_t reference = 0;
    ASSERT_EQ(Insert("ab, cd", &reference), kOk);
    // From here RemoveKey reports the offset of the last inserted text for each position, so all
    // four calls name the same text.
    keys.reported_offset = -1;
    ASSERT_EQ(Remove("ab, cd", undo), kOk);
    EXPECT_EQ(keys.removed, (std::vector<std::string>{"ab, cd", "b, cd", "cd", "d"}));
    EXPECT_EQ(keys.removed_as_undo, std::vector<bool>(4, undo));
    // Four removals reported this offset, yet it is released once. A second release would show as
    // a second entry.
    EXPECT_EQ(keys.marked, std::vector<int64_t>{reference - 1});
    // A text with no word position removes nothing and releases nothing.
    keys.removed.clear();
    EXPECT_EQ(Remove(" ,", undo), kOk);
    EXPECT_EQ(Remove("", undo), kOk);
    EXPECT_TRUE(keys.removed.empty());
    EXPECT_EQ(keys.marked.size(), 1u);
  }
  // The meta-key kinds store through their class and release what the
  // tree reports, without a key block check.
  keys = RecordingKeyClass{};
  ASSERT_NO_FATAL_FAILURE(Open(20));
  int64_t reference = 0;
  ASSERT_EQ(Insert("ab, cd", &reference), kOk);
  EXPECT_EQ(keys.meta_stores, 1);
  // Kind 20 gives one key for the text that gives four under kind 18.
  EXPECT_EQ(keys.inserted.size(), 1u);
  // This is the offset behind the reference StoreMetaKey made up, 4097 less one. It need not lie
  // in a key block of the index, since these kinds skip that check.
  keys.reported_offset = 4096;
  ASSERT_EQ(Remove("ab, cd", false), kOk);
  EXPECT_EQ(keys.marked, std::vector<int64_t>{4096});
}

TEST_F(MemoryBTreeStringKeys, AReportedTextOutsideTheIndexsKeyBlocksIsLoggedAndNothingReleased) {
  struct Case {
    const char* name;
    bool undo;
    bool below_data_start;
    int32_t logged;
  };
  // The logged code tells both the operation and the failed check: 111003 stands before a delete's
  // number and 111004 before an undo's, with 002 for an offset below the data start and 003 for a
  // block that holds no keys of this index.
  const Case cases[] = {
      {"delete, below the data start", false, true, 111003002},
      {"undo, below the data start", true, true, 111004002},
      {"delete, in the tree's root node", false, false, 111003003},
      {"undo, in the tree's root node", true, false, 111004003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys = RecordingKeyClass{};
    ASSERT_NO_FATAL_FAILURE(Open(19));
    ASSERT_EQ(Insert("abc"), kOk);
    keys.reported_offset = 100;
    if (!c.below_data_start) {
      uint8_t* root = nullptr;
      ASSERT_EQ(file->GetBlockAddress(Root(), &root), kOk);
      // An offset 64 bytes into the root node is inside the file's data, so it passes the first
      // check and must be refused because the block is a tree node.
      keys.reported_offset = (root - image->base()) + 64;
    }
    // Started after the insert, so the lines searched below come from the removal alone.
    trelun::testing::TraceCapture trace;
    EXPECT_EQ(Remove("abc", c.undo), kBlockDataLocationIncorrect);
    bool found = false;
    for (const auto& line : trace.Lines()) found = found || line.code == c.logged;
    EXPECT_TRUE(found);
    EXPECT_TRUE(keys.marked.empty());
  }
}

TEST_F(MemoryBTreeStringKeys, TreeAnswersDecideWhatIsRepeatedKeptOrGivenBack) {
  struct Case {
    const char* name;
    std::vector<int32_t> answers;
    int32_t result;
    size_t tree_inserts;
    size_t texts_given_back;
  };
  // With one repeat the first position is asked twice and the other three once, 2 + 3 = 5 calls.
  // With two repeats the insert stops after 2 calls, and as no key refers to the text yet, it is
  // given back.
  const Case cases[] = {
      {"asked again once", {kInsertRepeatOnce}, kOk, 5, 0},
      {"asked again twice: the second answer stands", {kInsertRepeatOnce, kInsertRepeatOnce}, kInsertRepeatOnce, 2, 1},
      {"a duplicate at the first position gives the text back", {kDuplicateEntry}, kDuplicateEntry, 1, 1},
      // The first key refers to the text: the caller's undo releases it.
      {"a failure at the second position keeps the first", {kOk, kDuplicateEntry}, kDuplicateEntry, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys = RecordingKeyClass{};
    ASSERT_NO_FATAL_FAILURE(Open(18));
    keys.insert_answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(Insert("ab, cd"), c.result);
    EXPECT_EQ(keys.inserted.size(), c.tree_inserts);
    EXPECT_EQ(keys.marked.size(), c.texts_given_back);
  }
}

TEST_F(MemoryBTreeStringKeys, AWaitForAnotherTransactionHoldsNothingAndStoresTheTextAnew) {
  ASSERT_NO_FATAL_FAILURE(Open(19));
  // One wait, then kOk from the empty script, so the second attempt succeeds.
  keys.insert_answers = {kUniqueKeyWait};
  key_services.on_wait = [](int64_t) {};
  int64_t reference = 0;
  ASSERT_EQ(Insert("abc", &reference), kOk);
  EXPECT_EQ(key_services.waited_for, std::vector<int64_t>{777});
  EXPECT_EQ(key_services.held_while_waiting, 0);
  // The text of the attempt that waited went back; the second is stored.
  ASSERT_EQ(keys.blocks.written.size(), 2u);
  EXPECT_EQ(keys.marked, std::vector<int64_t>{keys.blocks.written[0]});
  // The caller must get the reference of the second text. The first one was released before the
  // retry, so a key naming it would point at freed space.
  EXPECT_EQ(reference - 1, keys.blocks.written[1]);
  EXPECT_EQ(key_services.held.load(), 0);
}

TEST_F(MemoryBTreeStringKeys, AKindNoClassServesChangesNothing) {
  struct Case {
    const char* name;
    uint8_t index_kind;
    uint8_t registered_kind;
  };
  // For 30 and 17 the class is registered under the asked kind, so the refusal must come from the
  // file itself. For 18 the lookup finds only a class for 19 and answers null.
  const Case cases[] = {
      {"a kind of no key class", 30, 30},
      {"a mixed kind", 17, 17},
      {"a string kind without its class", 18, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys = RecordingKeyClass{};
    ASSERT_NO_FATAL_FAILURE(Open(c.registered_kind));
    // Changed after Open, so the entry is added under the registered kind and the requests then
    // ask for the other one.
    index.m_nIndexType = c.index_kind;
    EXPECT_EQ(Insert("abc"), kBtreeIndexTypeInvalid);
    // No storage was made for it.
    EXPECT_EQ(Root(), 0u);
    EXPECT_EQ(file->RecycleMapBlockOf(kIndex), nullptr);
    // Without a tree there is nothing to remove or take back.
    EXPECT_EQ(Remove("abc", false), kOk);
    // Delete and undo differ without a tree: a delete succeeds with nothing done, while an undo
    // tells its caller that there was nothing to take back.
    EXPECT_EQ(Remove("abc", true), kNothingToUndo);
    EXPECT_TRUE(keys.inserted.empty());
  }
}

}  // namespace
}  // namespace trelun
