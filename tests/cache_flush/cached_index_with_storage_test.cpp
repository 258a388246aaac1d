// The cached index file against a real TrelunStorage in an instance of its
// own: a helper process plays the server, adds two indexes, fills one
// through the tree, drops the other, commits, flushes everything and is
// killed with SIGKILL. After both services start again, the directory and
// every block of the filled index read back byte for byte, and the dropped
// index stays dropped.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/system_file.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "storage_service/tests/shell/storage_service_instance.h"
#include "storage_service/tests/support/cached_file_image.h"

namespace trelun::storage_service::testing {
namespace {

namespace fs = std::filesystem;
using platform::ServiceResult;

constexpr uint8_t kFile = 12;
constexpr int64_t kFileSize = 96 * 1048576;
constexpr uint32_t kTimeoutMs = 20000;
const std::string kIndexServer = std::string(TRELUN_E2E_PROGRAM_DIR) + "/cached_index_server";

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first line of the child's output that starts with `prefix`, or "" at
// its end or after timeout_ms.
std::string AwaitOutputLine(int fd, const std::string& prefix, uint32_t timeout_ms) {
  std::string text;
  const uint64_t deadline = platform::MonotonicMs() + timeout_ms;
  while (platform::MonotonicMs() < deadline) {
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      if (text.compare(start, prefix.size(), prefix) == 0) return text.substr(start, end - start);
    }
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return {};
    text.append(chunk, static_cast<size_t>(n));
  }
  return {};
}

class CachedIndexWithStorage : public StorageServiceInstance {
 protected:
  void StartStorage() {
    fs::create_directories(DatabaseFolder());
    const CachedFileImage image = BuildCachedFileImage(formats::kCachedIndexFileKind, kFile, kFileSize, {});
    FileRecordSpec cached;
    cached.number = kFile;
    cached.type = static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile);
    cached.path = DataPath(kFile);
    cached.size = kFileSize;
    WriteImage(cached.path, image);
    data_files_.push_back(cached);
    WriteConfig("", 32);
    ASSERT_EQ(formats::testing::RunProgram(kStorageProgram, {"/RegServer"}), 0);
    StartLoaded();
  }
  void StartLoaded() {
    ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
    OpenStatusBlock status;
    ASSERT_TRUE(status.Open());
    for (int i = 0; i < 4000 && status.view.StateByte() != static_cast<uint8_t>(formats::StorageState::kLoaded); ++i) {
      platform::SleepMs(5);
    }
    ASSERT_EQ(status.view.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoaded));
  }
};

TEST_F(CachedIndexWithStorage, AKilledServersIndexesReadBackByteForByteAndTheDroppedOneStaysDropped) {
  StartStorage();
  ASSERT_FALSE(HasFatalFailure());
  const std::string built_path = home_ + "built.bin";
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t server =
      formats::testing::StartProgram(kIndexServer, {"build", std::to_string(kFile), built_path}, output[1]);
  close(output[1]);
  const std::string line = AwaitOutputLine(output[0], "flushed", 60000);
  close(output[0]);
  formats::testing::KillProgram(server);
  ASSERT_EQ(line, "flushed 0");
  const std::string built = FileText(built_path);
  ASSERT_GT(built.size(), size_t{16384});

  ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  StartLoaded();
  ASSERT_FALSE(HasFatalFailure());
  const std::string loaded_path = home_ + "loaded.bin";
  std::string printed;
  ASSERT_EQ(formats::testing::RunProgramForOutput(kIndexServer, {"read", std::to_string(kFile), loaded_path}, &printed),
            0);
  EXPECT_EQ(printed, "loaded 0 3000\n");
  EXPECT_TRUE(FileText(loaded_path) == built) << "the directory or a block of the index differs after the restart";
}

}  // namespace
}  // namespace trelun::storage_service::testing
