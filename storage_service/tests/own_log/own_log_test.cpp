#include "storage_service/own_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config_access.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/tests/ipc/test_instance.h"
#include "storage_service/log_file_pruning.h"
#include "storage_service/log_paths.h"

namespace trelun::storage_service {
namespace {

using platform::testing::TestInstance;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Home(const TestInstance& instance) { return instance.home() + "/"; }

platform::LocalDateTime FixedTime() {
  platform::LocalDateTime t;
  t.year = 2024;
  t.month = 3;
  t.day = 5;
  t.hour = 7;
  t.minute = 8;
  t.second = 9;
  t.millisecond = 12;
  return t;
}

OwnLogSettings FixedSettings() {
  OwnLogSettings settings;
  settings.clock = FixedTime;
  settings.machine_info = "machine";
  settings.os_info = "system";
  return settings;
}

TEST(OwnLog, FileHeaderAndEntriesAreByteExact) {
  TestInstance instance;
  OwnLog log(FixedSettings());
  log.SetFolder(Home(instance));
  EXPECT_TRUE(log.AddLogLine("PostMessageLoop", 4321, 3, 10010000, "Trelun storage service started!"));
  EXPECT_TRUE(log.AddLogLine("StorageWorker", 7, -1, 1001301, "x"));
  EXPECT_FALSE(log.AddLogLine("StorageWorker", 7, 1, 1, ""));  // an empty text is not logged
  EXPECT_EQ(log.Flush(), 2u);
  EXPECT_EQ(ReadAll(Home(instance) + "TrelunStorage20240305070809.log"),
            "Machine Info:machine\r\nOperating system Info:system\r\n\r\n"
            "Timestamp Thread Level Code FuncationName Description"
            "\r\n2024-03-05 07:08:09.012 4321\t 3     10010000 PostMessageLoop Trelun storage service started!"
            "\r\n2024-03-05 07:08:09.012 7\t-1      1001301 StorageWorker x");
}

TEST(OwnLog, AFullQueueDropsLinesAndTheFileSaysHowMany) {
  TestInstance instance;
  OwnLogSettings settings = FixedSettings();
  settings.queue_limit = 3;
  OwnLog log(settings);
  log.SetFolder(Home(instance));
  for (int i = 0; i < 5; ++i) log.AddLogLine("n", 1, 3, 1, ("line " + std::to_string(i)).c_str());
  EXPECT_EQ(log.dropped(), 2u);
  log.Flush();
  const std::string text = ReadAll(log.file_path());
  EXPECT_NE(text.find("2 log lines were dropped"), std::string::npos);
  EXPECT_NE(text.find("line 2"), std::string::npos);
  EXPECT_EQ(text.find("line 3"), std::string::npos);
  // Reported once: the next flush adds no second report.
  log.AddLogLine("n", 1, 3, 1, "later");
  log.Flush();
  const std::string after = ReadAll(log.file_path());
  EXPECT_EQ(after.find("dropped", after.find("dropped") + 1), std::string::npos);
}

// A refused start reports its first error lines: those of level 1 or more
// important, in order, even the ones a full queue dropped, at most eight.
TEST(OwnLog, KeepsTheFirstErrorLinesForARefusedStart) {
  TestInstance instance;
  OwnLogSettings settings = FixedSettings();
  settings.queue_limit = 2;
  OwnLog log(settings);
  log.SetFolder(Home(instance));
  EXPECT_TRUE(log.AddLogLine("Start", 1, 3, 1, "starting"));
  EXPECT_TRUE(log.AddLogLine("Open", 1, 1, 2, "the file is short"));
  EXPECT_FALSE(log.AddLogLine("Open", 1, 0, 3, "open failed"));
  EXPECT_FALSE(log.AddLogLine("Open", 1, 2, 4, "a warning"));
  EXPECT_FALSE(log.AddLogLine("Open", 1, -1, 5, "fatal"));
  EXPECT_EQ(log.ErrorLines(), (std::vector<std::string>{"the file is short", "open failed", "fatal"}));
  for (int i = 0; i < 10; ++i) (void)log.AddLogLine("Loop", 1, 1, 6, ("later " + std::to_string(i)).c_str());
  const std::vector<std::string> kept = log.ErrorLines();
  ASSERT_EQ(kept.size(), kKeptErrorLines);
  EXPECT_EQ(kept.front(), "the file is short");
  EXPECT_EQ(kept.back(), "later 4");
}

TEST(OwnLog, PastTheSizeLimitTheNextLineOpensANewFileAfterPruning) {
  TestInstance instance;
  int clock_seconds = 0;
  std::vector<std::string> pruned;
  OwnLogSettings settings = FixedSettings();
  settings.clock = [&] {
    platform::LocalDateTime t = FixedTime();
    t.second = clock_seconds;
    return t;
  };
  settings.prune_old_files = [&](const std::string&, const std::string& prefix) { pruned.push_back(prefix); };
  OwnLog log(settings);
  log.SetFolder(Home(instance));
  log.SetSizeLimit(200);
  log.AddLogLine("n", 1, 3, 1, std::string(150, 'a').c_str());
  log.Flush();
  clock_seconds = 30;
  log.AddLogLine("n", 1, 3, 1, "second file");
  log.Flush();
  EXPECT_EQ(FilesOf(Home(instance)),
            (std::vector<std::string>{"TrelunStorage20240305070800.log", "TrelunStorage20240305070830.log"}));
  EXPECT_EQ(pruned, (std::vector<std::string>{"TrelunStorage", "TrelunStorage"}));
}

TEST(OwnLog, WriterThreadWritesWhatIsQueuedAndFlushTakesTheRest) {
  TestInstance instance;
  OwnLog log(FixedSettings());
  log.SetFolder(Home(instance));
  std::atomic<bool> stop{false};
  std::thread writer([&] { log.WriterLoop(stop); });
  for (int i = 0; i < 100; ++i) log.AddLogLine("n", 1, 3, 1, "queued by a caller");
  for (int i = 0; i < 2000 && log.file_path().empty(); ++i) platform::SleepMs(1);
  // The writer sleeps until a line comes or it is woken after its stop.
  stop = true;
  log.WakeWriter();
  writer.join();
  log.AddLogLine("n", 1, 3, 1, "after the writer");
  log.Flush();
  const std::string text = ReadAll(log.file_path());
  size_t count = 0;
  for (size_t at = text.find("queued by a caller"); at != std::string::npos; at = text.find("queued by a caller", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 100u);
  EXPECT_NE(text.find("after the writer"), std::string::npos);
}

// Creates the files in order. File times are as coarse as the kernel's
// tick, so the first eleven files are spaced apart: the oldest ten, the most
// one call removes, differ from each other and from every later file.
void MakeFiles(const std::string& folder, const std::string& prefix, int count, uint64_t size = 0) {
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d.log", prefix.c_str(), i);
    const std::string path = folder + name;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse
    close(fd);
    if (i <= 10) platform::SleepMs(11);
  }
}

TEST(LogFilePruning, OldestFilesGoByCountAndSize) {
  struct Case {
    const char* name;
    int files;
    uint64_t size;
    int deleted;
    const char* first_left;
  };
  const Case cases[] = {
      {"50 files stay", 50, 0, 0, "TrelunStorage000.log"},
      {"51 files lose the oldest", 51, 0, 1, "TrelunStorage001.log"},
      {"60 files lose 10 in one call", 60, 0, 10, "TrelunStorage010.log"},
      {"70 files still lose only 10", 70, 0, 10, "TrelunStorage010.log"},
      {"2 sparse files at the limit stay", 2, 524288000, 0, "TrelunStorage000.log"},
      {"3 sparse files over the limit lose the oldest", 3, 524288000, 1, "TrelunStorage001.log"},
      {"6 sparse files of 1 GB each lose 6 (a 32-bit sum would wrap)", 6, 1073741824, 6, ""},
  };
  for (const Case& c : cases) {
    TestInstance instance;
    const std::string folder = Home(instance);
    MakeFiles(folder, "TrelunStorage", c.files, c.size);
    MakeFiles(folder, "TrelunService", 3);
    fs::create_directory(folder + "TrelunStorageFolder");
    EXPECT_EQ(DeleteOldLogFiles(folder, "TrelunStorage"), c.deleted) << c.name;
    std::vector<std::string> left;
    for (const std::string& name : FilesOf(folder)) {
      if (name.starts_with("TrelunStorage") && name.ends_with(".log")) left.push_back(name);
    }
    EXPECT_EQ(left.size(), static_cast<size_t>(c.files - c.deleted)) << c.name;
    if (!left.empty()) {
      EXPECT_EQ(left.front(), c.first_left) << c.name;
    }
    EXPECT_TRUE(fs::exists(folder + "TrelunService000.log")) << c.name;
    EXPECT_TRUE(fs::is_directory(folder + "TrelunStorageFolder")) << c.name;
  }
}

TEST(LogFilePruning, NothingMatching) {
  TestInstance instance;
  EXPECT_EQ(DeleteOldLogFiles(Home(instance), "TrelunStorage"), -1);
  EXPECT_EQ(DeleteOldLogFiles(Home(instance) + "missing/", "TrelunStorage"), -1);
}

TEST(LogPaths, FoldersFromTheDatabasePath) {
  struct Case {
    const char* name;
    std::string system;  // lines of [System]
    std::string log;     // relative to the instance folder; empty: unset
  };
  const Case cases[] = {
      {"default", "", "Data/Trelun/Log/"},
      {"path without a final slash", "databasepath=@db", "db/Log/"},
      {"path with a final slash", "databasepath=@db/", "db/Log/"},
      {"relative path", "databasepath=rel", "rel/Log/"},
      {"instance being created", "install=1\ndatabasepath=@db", ""},
  };
  for (const Case& c : cases) {
    TestInstance instance;
    std::string system = c.system;
    if (size_t at = system.find('@'); at != std::string::npos) system.replace(at, 1, Home(instance));
    std::ofstream(ConfigFilePath()) << "[System]\n" << system << "\n";
    ASSERT_TRUE(GlobalConfig().Load(ConfigFilePath()));
    StorageLogPaths paths;
    ASSERT_TRUE(InitLogPaths(nullptr, &paths)) << c.name;
    if (c.log.empty()) {
      EXPECT_TRUE(paths.log_folder.empty()) << c.name;
      EXPECT_FALSE(fs::exists(Home(instance) + "db/Redo")) << c.name;
      continue;
    }
    EXPECT_EQ(paths.log_folder, Home(instance) + c.log) << c.name;
    EXPECT_TRUE(fs::is_directory(paths.log_folder)) << c.name;
    EXPECT_TRUE(fs::is_directory(paths.redo_folder)) << c.name;
  }
}

}  // namespace
}  // namespace trelun::storage_service
