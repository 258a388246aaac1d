/*
 * Saves a hand-made memory B-tree image with SaveChange2File and looks at the blocks_ahead mark in
 * the file. The fixture keeps one image in memory and one file that starts as its exact copy;
 * ChangeNode alters the image, SaveAt runs one pass, and the Disk helpers read the file again.
 * During a pass the mark is on disk while nodes may be newer than the head, and the head written
 * last puts the image's own mark back. One test checks complete passes, the other stops a pass
 * between its nodes and its head.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/memory_file_init.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "platform/tests/support/wait_until.h"
#include "storage_service/memory/memory_storage.h"
#include "storage_service/memory/save_hold.h"
#include "storage_service/storage_file_entry.h"
#include "storage_service/tests/support/persistence_files.h"

namespace trelun::storage_service::testing {
namespace {

constexpr int64_t kImageSize = 8 * 0x40000;
constexpr int32_t kNodeSize = 4096;
constexpr int64_t kLoadStamp = 0x100;
// Changes are stamped around this value: 1023 lies just before the save at 1024 and 1029 after it,
// and both are newer than the load at 256.
constexpr int64_t kSaveStamp = 0x400;

// A memory B-tree index file with one node block in its map, saved by the
// persistence service's save as no server answers for it.
class IndexSaveMark : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("trelun-index-mark-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    image_.assign(static_cast<size_t>(kImageSize), 0);
    uint8_t* h = image();
    LAYOUT_STORE(h, MemoryFileHeader, file_size, kImageSize);
    InitMemoryFileImage(MemoryImage{h, image_.size()}, kLoadStamp, kMemoryBTreeFileType);
    LAYOUT_STORE(h, MemoryFileHeader, file_number, uint8_t{3});
    const int64_t page = LAYOUT_LOAD(h, MemoryFileHeader, first_map_page);
    ASSERT_GT(page, 0);
    // The node lies directly behind the first map page.
    node_offset_ = page + kMapPageReserve;
    ASSERT_LE(node_offset_ + kNodeSize, kImageSize);
    InitBlockHeader(node(), 1, kNodeSize, 3, kLoadStamp);
    // The map entry, the count of used entries and the allocation mark have to agree on the node,
    // since the image is otherwise empty and this map is what names the block.
    const int64_t entry = MapEntryOffset(page, 0);
    LAYOUT_STORE(h + entry, BlockMapEntry, block_number, 1);
    LAYOUT_STORE(h + entry, BlockMapEntry, block_offset, node_offset_);
    LAYOUT_STORE(h + page, BlockMapPageHead, used_entries, 1);
    LAYOUT_STORE(h, MemoryFileHeader, allocation_mark, node_offset_ + kNodeSize);
    path_ = (folder_ / "tree.dbf").string();
    // File and image start out equal, so a later difference on disk comes from a save pass.
    WriteBytes(path_, image_);
    entry_.path = path_;
    entry_.file_number = 3;
    entry_.file_type = formats::DataFileType::kMemoryBTreeIndexFile;
    entry_.file_size = kImageSize;
    // The entry points into the buffer of image_, so image_ must not be resized from here on.
    entry_.image = reinterpret_cast<std::byte*>(image_.data());
    entry_.last_save_stamp = kLoadStamp;
    ASSERT_EQ(entry_.read_write_file.Open(path_, platform::FileAccess::kReadWrite), 0);
  }
  void TearDown() override {
    // The entry borrowed this buffer from image_, so its pointer is cleared before the fixture's
    // members are destroyed.
    entry_.image = nullptr;
    ::unsetenv(kHoldSaveVariable);
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  uint8_t* image() { return image_.data(); }
  uint8_t* node() { return image() + node_offset_; }
  // The server's change of the node at `stamp`.
  void ChangeNode(int64_t stamp) {
    // A change has to show in the node and in the file header, in newest_change and changed.
    // FlushCounter takes the low byte of the stamp: 1023 gives 255 and 1029 gives 5.
    LAYOUT_STORE(node(), BlockHeader, ChangeStamp, stamp);
    LAYOUT_STORE(node(), BlockHeader, Dirty, uint8_t{1});
    LAYOUT_STORE(node(), BlockHeader, FlushCounter, static_cast<uint8_t>(stamp));
    LAYOUT_STORE(image(), MemoryFileHeader, newest_change, stamp);
    LAYOUT_STORE(image(), MemoryFileHeader, changed, uint8_t{1});
  }
  int32_t SaveAt(int64_t stamp) {
    std::vector<std::byte> blocks(1048576);
    // The head buffer covers the part of the file before data_start.
    std::vector<std::byte> head(static_cast<size_t>(LAYOUT_LOAD(image(), MemoryFileHeader, data_start)));
    bool newer = false;
    return storage_.SaveChange2File(nullptr, &entry_, stamp, blocks, head, false, &newer);
  }
  std::vector<uint8_t> Disk() { return ReadBytes(path_); }
  uint8_t DiskMark() { return LAYOUT_LOAD(Disk().data(), MemoryFileHeader, blocks_ahead); }
  int64_t DiskNodeStamp() { return LAYOUT_LOAD(Disk().data() + node_offset_, BlockHeader, ChangeStamp); }

  std::filesystem::path folder_;
  std::string path_;
  std::vector<uint8_t> image_;
  int64_t node_offset_ = 0;
  StorageFileEntry entry_;
  CTrelunMemoryStorage storage_;
};

// A complete pass leaves no mark on disk, whatever its nodes' stamps; an
// image that came with the mark (the start has not made its keys yet)
// keeps it on disk through the passes.
TEST_F(IndexSaveMark, ACompletePassLeavesTheImagesOwnMarkOnDisk) {
  struct Pass {
    const char* what;
    int64_t change;
    uint8_t image_mark;
  };
  // The passes run one after the other on the same image and file. The third puts the mark on
  // disk, so the fourth also proves that a pass takes it away again once the image no longer has
  // it.
  const Pass passes[] = {
      {"a node changed before the stamp", kSaveStamp - 1, 0},
      {"a node changed after the stamp is written as it is", kSaveStamp + 5, 0},
      {"an image loaded with the mark", kSaveStamp - 1, 1},
      {"the start has made the keys again", kSaveStamp - 1, 0},
  };
  for (const Pass& pass : passes) {
    ChangeNode(pass.change);
    LAYOUT_STORE(image(), MemoryFileHeader, blocks_ahead, pass.image_mark);
    ASSERT_EQ(SaveAt(kSaveStamp), 0) << pass.what;
    EXPECT_EQ(DiskMark(), pass.image_mark) << pass.what;
    EXPECT_EQ(DiskNodeStamp(), pass.change) << pass.what;
    EXPECT_EQ(LAYOUT_LOAD(image(), MemoryFileHeader, blocks_ahead), pass.image_mark) << pass.what;
  }
}

// A pass held after the nodes it wrote and before its head, as a kill
// there would leave the file: the mark is on disk although the head there
// is still the one of the pass before, which had none.
TEST_F(IndexSaveMark, APassCutShortAfterItsNodesLeavesTheMarkOnDisk) {
  // A first complete pass leaves a head without the mark on disk, so a mark seen later must come
  // from the second pass.
  ChangeNode(kSaveStamp - 1);
  ASSERT_EQ(SaveAt(kSaveStamp), 0);
  ASSERT_EQ(DiskMark(), 0);
  ChangeNode(kSaveStamp - 1);
  // The node gets the same stamp as in the first pass, so its stamp could not show that it was
  // written again. The value 7 can.
  LAYOUT_STORE(node(), BlockHeader, FlushQueued, uint8_t{7});
  ::setenv(kHoldSaveVariable, folder_.c_str(), 1);
  const std::filesystem::path trigger = folder_ / kHoldMemorySave;
  // The trigger has to exist before the save thread starts, or the pass could run through without
  // being held.
  std::ofstream(trigger) << "tree.dbf";
  int32_t result = -1;
  std::thread save([&] { result = SaveAt(kSaveStamp); });
  const bool held = platform::testing::WaitUntil([&] { return std::filesystem::exists(folder_ / "held"); });
  std::vector<uint8_t> during;
  if (held) during = Disk();
  // Removing the trigger lets the held pass go on. This and the join come before
  // ASSERT_TRUE(held), because leaving the test with a joinable std::thread would end the process.
  std::filesystem::remove(trigger);
  save.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(LAYOUT_LOAD(during.data() + node_offset_, BlockHeader, FlushQueued), 7) << "the node is written";
  EXPECT_EQ(LAYOUT_LOAD(during.data(), MemoryFileHeader, blocks_ahead), 1);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(DiskMark(), 0) << "the head closes the pass";
}

}  // namespace
}  // namespace trelun::storage_service::testing
