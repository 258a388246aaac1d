#include "storage_service/trace_drain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/log/trace_file.h"
#include "formats/log_ring_view.h"
#include "storage_service/tests/support/log_capture.h"

namespace trelun::storage_service {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

constexpr int32_t kRingSize = 4096;  // data area [68, 4096)

class TraceDrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trelun-drain-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::memcpy(ring_bytes_, formats::NewLogRingImage(formats::RingKind::kTrace, kRingSize).data(),
                formats::kLogRingHeaderSize);
    ring_.SetServerProcessId(1234);
    clock_ = {2024, 1, 2, 3, 4, 5, 0, 2};
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::unique_ptr<TraceDrain> MakeDrain(uint64_t limit = kDefaultTraceFileLimit) {
    TraceDrainSettings settings;
    settings.log_folder = folder_.string();
    settings.size_limit = limit;
    settings.clock = [this] { return clock_; };
    settings.machine_info = "M";
    settings.os_info = "O";
    settings.prune_old_files = [this](const std::string& folder, const std::string& prefix) {
      prunes_.push_back(folder + "|" + prefix);
    };
    return std::make_unique<TraceDrain>(ring_, std::make_unique<TraceFileSink>(), settings);
  }

  // Appends an entry by the writer's rule; false when it does not fit.
  bool Write(const std::string& text) {
    return formats::TryAppendTraceEntry(ring_, ring_.Bounds(), {std::as_bytes(std::span(text))}).fits;
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string Preamble(int pid) {
    return "Service processid:" + std::to_string(pid) + "\r\nMachine Info:M\r\nOperating system Info:O\r\n\r\n" +
           kTraceHeaderLine;
  }

  fs::path folder_;
  alignas(4096) std::byte ring_bytes_[kRingSize] = {};
  formats::LogRingView ring_{ring_bytes_, sizeof ring_bytes_};
  platform::LocalDateTime clock_;
  std::vector<std::string> prunes_;
};

TEST_F(TraceDrainTest, AnEmptyRingMakesNoFile) {
  auto drain = MakeDrain();
  drain->DrainOnce();
  drain->DrainOnce();
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(drain->file_open());
  EXPECT_TRUE(prunes_.empty());
}

TEST_F(TraceDrainTest, TheFirstEntryOpensADatedFileWithThePreamble) {
  auto drain = MakeDrain();
  ASSERT_TRUE(Write("\r\nfirst entry"));
  drain->DrainOnce();
  ASSERT_EQ(Files(), std::vector<std::string>{"TrelunService20240102030405.log"});
  EXPECT_EQ(Read(Files()[0]), Preamble(1234) + "\r\nfirst entry");
  EXPECT_EQ(prunes_, std::vector<std::string>{folder_.string() + "|TrelunService"});
  EXPECT_EQ(ring_.LoadReadPos(), ring_.LoadWritePos());
  EXPECT_EQ(drain->file_bytes(), Read(Files()[0]).size());
}

TEST_F(TraceDrainTest, ANewServerProcessAddsALineToTheOpenFile) {
  auto drain = MakeDrain();
  ASSERT_TRUE(Write("\r\none"));
  drain->DrainOnce();
  ring_.SetServerProcessId(5678);
  ASSERT_TRUE(Write("\r\ntwo"));
  drain->DrainOnce();
  drain->DrainOnce();
  EXPECT_EQ(Read(Files()[0]), Preamble(1234) + "\r\none\r\n\r\nService processid:5678\r\n\r\ntwo");
}

TEST_F(TraceDrainTest, DataAroundTheEndAreWrittenInTwoSlicesAndAFullFileIsRotated) {
  LogCapture log;
  auto drain = MakeDrain(200);
  // Past the limit, but without a wrap: the file stays open.
  ASSERT_TRUE(Write("\r\n" + std::string(2000, 'a')));
  drain->DrainOnce();
  EXPECT_TRUE(drain->file_open());
  EXPECT_EQ(log.Count(20010007), 0);
  // An entry that wraps; its copy closes the file.
  ASSERT_TRUE(Write("\r\n" + std::string(1900, 'b')));
  ASSERT_TRUE(Write("\r\n" + std::string(300, 'c')));
  ASSERT_LT(ring_.LoadWritePos(), ring_.LoadReadPos());
  drain->DrainOnce();
  EXPECT_FALSE(drain->file_open());
  EXPECT_EQ(log.Count(20010007), 1);
  EXPECT_EQ(Read(Files()[0]), Preamble(1234) + "\r\n" + std::string(2000, 'a') + "\r\n" + std::string(1900, 'b') +
                                  "\r\n" + std::string(300, 'c'));
  // The next data open a new file (a second later).
  clock_.second = 6;
  ASSERT_TRUE(Write("\r\nd"));
  drain->DrainOnce();
  EXPECT_EQ(Files(), (std::vector<std::string>{"TrelunService20240102030405.log", "TrelunService20240102030406.log"}));
  EXPECT_EQ(Read(Files()[1]), Preamble(1234) + "\r\nd");
}

TEST_F(TraceDrainTest, AFileNamedInTheSameSecondIsContinuedNotTruncated) {
  auto drain = MakeDrain(100);
  ASSERT_TRUE(Write("\r\n" + std::string(3000, 'a')));
  drain->DrainOnce();
  ASSERT_TRUE(Write("\r\n" + std::string(1500, 'b')));  // wraps
  drain->DrainOnce();
  ASSERT_FALSE(drain->file_open());
  ASSERT_TRUE(Write("\r\nsame second"));
  drain->DrainOnce();
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(Read(Files()[0]), Preamble(1234) + "\r\n" + std::string(3000, 'a') + "\r\n" + std::string(1500, 'b') +
                                  Preamble(1234) + "\r\nsame second");
}

TEST_F(TraceDrainTest, PositionsOutsideTheDataAreaAreReportedOncePerWake) {
  LogCapture log;
  auto drain = MakeDrain();
  ASSERT_TRUE(Write("\r\nkept"));
  const int32_t write = ring_.LoadWritePos();

  // The server's position out of range: reported, nothing copied, nothing changed.
  ring_.StoreWritePos(kRingSize + 1);
  drain->DrainOnce();
  EXPECT_EQ(log.Count(20010002), 1);
  EXPECT_EQ(ring_.LoadWritePos(), kRingSize + 1);
  EXPECT_EQ(ring_.LoadReadPos(), 68);
  EXPECT_TRUE(Files().empty());

  // Sane again: the data come out.
  ring_.StoreWritePos(write);
  drain->DrainOnce();
  EXPECT_EQ(log.Count(20010002), 1);
  EXPECT_EQ(Read(Files()[0]), Preamble(1234) + "\r\nkept");

  // Its own position out of range: reported once, reset to the data start.
  ring_.StoreReadPos(10);
  drain->DrainOnce();
  EXPECT_EQ(log.Count(20010002), 2);
  EXPECT_EQ(ring_.LoadReadPos(), write);  // reset to 68, then what lay there was copied
}

TEST_F(TraceDrainTest, AFileThatCannotBeOpenedLeavesTheDataInTheRing) {
  LogCapture log;
  TraceDrainSettings settings;
  settings.log_folder = (folder_ / "missing").string();
  settings.machine_info = "M";
  settings.os_info = "O";
  TraceDrain drain(ring_, std::make_unique<TraceFileSink>(), settings);
  ASSERT_TRUE(Write("\r\nwaiting"));
  drain.DrainOnce();
  EXPECT_EQ(log.Count(20010003), 1);
  EXPECT_EQ(ring_.LoadReadPos(), 68);
  fs::create_directory(folder_ / "missing");
  drain.DrainOnce();
  EXPECT_EQ(ring_.LoadReadPos(), ring_.LoadWritePos());
}

TEST_F(TraceDrainTest, ARingWhoseHeaderLiesAboutItsSizeIsNotRead) {
  const int32_t too_large = kRingSize * 2;
  std::memcpy(ring_bytes_ + offsetof(formats::LogRingHeader, nFileTotalSize), &too_large, sizeof too_large);
  ring_.StoreWritePos(kRingSize + 100);
  auto drain = MakeDrain();
  drain->DrainOnce();
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(ring_.LoadReadPos(), 68);
}

// A sink that refuses every write while `full` is set, as a full disk does.
class FullDiskSink final : public TraceSink {
 public:
  explicit FullDiskSink(const bool& full, int* opens) : full_(full), opens_(opens) {}
  int Open(const std::string&) override {
    ++*opens_;
    open_ = true;
    return 0;
  }
  void Close() override { open_ = false; }
  bool is_open() const override { return open_; }
  int Append(std::span<const std::byte> bytes) override {
    if (full_) return ENOSPC;
    written_ += bytes.size();
    return 0;
  }
  uint64_t size() const override { return written_; }

 private:
  const bool& full_;
  int* opens_;
  bool open_ = false;
  uint64_t written_ = 0;
};

TEST_F(TraceDrainTest, AFileThatCannotBeWrittenIsKeptAndItsFailureReportedOnce) {
  LogCapture log;
  bool full = true;
  int opens = 0;
  TraceDrainSettings settings;
  settings.log_folder = folder_.string();
  settings.clock = [this] { return clock_; };
  TraceDrain drain(ring_, std::make_unique<FullDiskSink>(full, &opens), settings);
  ASSERT_TRUE(Write("\r\nno space left"));
  for (int second = 0; second < 5; ++second) {
    ++clock_.second;
    drain.DrainOnce();
  }
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(log.Count(20010004), 1);
  EXPECT_NE(ring_.LoadReadPos(), ring_.LoadWritePos());  // the lines wait in the ring
  full = false;
  drain.DrainOnce();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(ring_.LoadReadPos(), ring_.LoadWritePos());
}

}  // namespace
}  // namespace trelun::storage_service
