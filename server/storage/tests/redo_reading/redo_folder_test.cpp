// The redo reader over group files in a folder, as the persistence service
// leaves them: Redo<i>.log read through the folder source, the ring drained
// before positioning, and a group file that is gone failing the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/session/trace_recorder.h"
#include "core/tests/support/test_files.h"
#include "server/storage/tests/support/redo_group_images.h"
#include "server/storage/transaction/redo_parse.h"

namespace trelun {
namespace {

using formats::RedoGroupState;
using testing::RedoGroupImage;

constexpr int32_t kGroupSize = 1 << 16;

class RedoFolderRead : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::MakeTempFolder("trelun-redo-read");
    RedoGroupImage sealed = RedoGroupImage::Make(RedoGroupState::kOpen, 10);
    sealed.Data(10, 1).Data(11, 1).Control(kRedoKindCommit, 10).Seal(11);
    RedoGroupImage open = RedoGroupImage::Make(RedoGroupState::kOpen, 11);
    open.Data(12, 1).Control(kRedoKindCommit, 12).Control(kRedoKindCommit, 11).PadTo(kGroupSize);
    Write(1, RedoGroupImage::Make(RedoGroupState::kUnused, 0));
    Write(2, sealed);
    Write(0, open);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(int index, const RedoGroupImage& image) { image.WriteGroupFile(folder_.string() + "/", index); }
  RedoReadSetup ReaderSetup() const { return testing::ThreeGroupSetup(kGroupSize); }

  std::filesystem::path folder_;
};

TEST_F(RedoFolderRead, LoadsTheGroupsInTurnAfterTheRingIsDrained) {
  int drains = 0;
  RedoFolderSource source(folder_.string() + "/", [&] { ++drains; });
  CTrelunRedoParse parse(ReaderSetup(), source);
  EXPECT_EQ(parse.GetFirstTimestamp(0), 10);
  ASSERT_EQ(parse.LoadEntries(0), kOk);
  EXPECT_GE(drains, 1);
  std::vector<int64_t> stamps;
  for (const RedoDataEntry& entry : parse.data_list(1).entries()) stamps.push_back(entry.stamp);
  EXPECT_EQ(stamps, (std::vector<int64_t>{10, 11, 12}));
  EXPECT_EQ(parse.control_list(1).size(), 3u);
}

TEST_F(RedoFolderRead, AGroupFileThatIsGoneFailsTheLoad) {
  std::filesystem::remove(folder_ / "Redo2.log");
  testing::TraceRecorder trace;
  RedoFolderSource source(folder_.string() + "/", {});
  CTrelunRedoParse parse(ReaderSetup(), source);
  EXPECT_EQ(parse.LoadEntries(0), kRedoReadFailed);
  EXPECT_NE(std::find(trace.codes.begin(), trace.codes.end(), MessageCode{130002021}), trace.codes.end());
}

}  // namespace
}  // namespace trelun
