/*
 * Checks the trace log from queued lines to files on disk: the order of lines, the queue limit,
 * closing of full files, removal of old ones, the language setting and the exported C functions.
 * The fixture turns the writer thread off and supplies its own clock, so a test decides when
 * RunPass writes and knows the file names in advance.
 */
#include "client/trace/client_trace_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/trace/trace_exports.h"
#include "core/log/language.h"
#include "platform/paths.h"

namespace trelun::client {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the "\r\n" line ends that the tests search for. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the folder first keeps files of an interrupted run out of the file counts.
    folder_ = platform::JoinPath(platform::ProgramFolder(), "TraceLogTest");
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  TraceLogOptions Options() {
    TraceLogOptions options;
    options.folder = folder_;
    options.start_writer = false;
    // Each new file is named one second later than the one before.
    options.now = [this] {
      platform::LocalDateTime t{};
      t.year = 2026;
      t.month = 12;
      t.day = 17;
      t.hour = 10;
      t.second = seconds_++;
      return t;
    };
    return options;
  }
  size_t FileCount() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  std::string folder_;
  int seconds_ = 0;
};

TEST_F(TraceLogTest, OnePassKeepsTheFirstThousandLinesInOrderAfterTheHeader) {
  ClientTraceLog log(Options());
  for (int i = 0; i < 1001; ++i) log.Write("Test", 1, 0, 888000001, ("line " + std::to_string(i) + ";").c_str());
  EXPECT_EQ(log.queued(), 1000u);
  log.RunPass();
  const std::string path = log.current_file();
  ASSERT_EQ(fs::path(path).filename(), "TrelunInterface20261217100000.log");
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("Machine Info:", 0), 0u);
  EXPECT_NE(text.find("\r\nOperating system Info:"), std::string::npos);
  // Each logged line starts with its time, whose year begins with 20, so this counts the logged
  // lines and not the header lines.
  EXPECT_EQ(Count(text, "\r\n20"), 1000u);
  size_t last = 0;
  for (int i = 0; i < 1000; ++i) {
    const size_t at = text.find(" line " + std::to_string(i) + ";");
    ASSERT_NE(at, std::string::npos) << i;
    EXPECT_GT(at, last);
    last = at;
  }
  EXPECT_EQ(text.find("line 1000;"), std::string::npos);
  // Owner only.
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TraceLogTest, FilePastTheLimitIsClosedAfterItsPass) {
  TraceLogOptions options = Options();
  bool full = true;
  // The reported size is one byte more than 50 * 1,048,576. The flag is captured by reference, so
  // changing it later also reaches the copy of the options held by the log.
  options.file_size = [&full](int) -> uint64_t { return full ? 52428801 : 100; };
  ClientTraceLog log(options);
  log.Write("Test", 1, 0, 1, "first");
  log.RunPass();
  // The size is checked after the lines are written: "first" is in its file, and the empty name
  // means the next pass must open a new one.
  EXPECT_EQ(log.current_file(), "");
  full = false;
  log.Write("Test", 1, 0, 1, "second");
  log.RunPass();
  const std::string second = log.current_file();
  EXPECT_EQ(fs::path(second).filename(), "TrelunInterface20261217100001.log");
  EXPECT_EQ(FileCount(), 2u);
  EXPECT_EQ(Count(ReadFile(second), "Machine Info:"), 1u);
  // A file within the limit stays open for the next pass.
  log.Write("Test", 1, 0, 1, "third");
  log.RunPass();
  EXPECT_EQ(log.current_file(), second);
}

TEST_F(TraceLogTest, WithFiftyFilesTheOldestGoesBeforeANewOne) {
  fs::create_directories(folder_);
  for (int i = 0; i < 50; ++i) {
    char name[64];
    // The numbers 01 to 50 stand where the day would be, so the names sort in the order the files
    // are made, although those past 31 are no real dates.
    std::snprintf(name, sizeof name, "TrelunInterface202001%02d000000.log", i + 1);
    std::ofstream(platform::JoinPath(folder_, name)) << "old";
  }
  std::ofstream(platform::JoinPath(folder_, "other.log")) << "not a trace file";
  ClientTraceLog log(Options());
  log.Write("Test", 1, 0, 1, "new");
  log.RunPass();
  EXPECT_FALSE(fs::exists(platform::JoinPath(folder_, "TrelunInterface20200101000000.log")));
  EXPECT_TRUE(fs::exists(platform::JoinPath(folder_, "TrelunInterface20200102000000.log")));
  EXPECT_TRUE(fs::exists(platform::JoinPath(folder_, "other.log")));
  // Fifty old files less the removed one, plus the new one and other.log, make 51. A file with
  // another name neither counts towards the fifty nor gets removed.
  EXPECT_EQ(FileCount(), 51u);
}

TEST(TraceLanguage, SettingChoosesTheLanguageOfTheLibrarysLines) {
  const std::string config = platform::JoinPath(platform::ProgramFolder(), "TrelunConfig.ini");
  const char* saved_lang = getenv("LANG");
  const std::string lang = saved_lang != nullptr ? saved_lang : "";
  // Both variables take precedence over LANG in the usual locale order, so they would hide the
  // value each case sets.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  struct Case {
    int setting;
    const char* system_lang;
    int32_t flag;
  };
  // The settings 0, 1 and 2 are used as they are, whatever the system language. An unknown one
  // such as 77 falls back to LANG: Chinese gives 1, English gives 0.
  for (const Case& c : {Case{1, "C", 1}, Case{0, "zh_CN.UTF-8", 0}, Case{2, "zh_CN.UTF-8", 2},
                        Case{77, "zh_CN.UTF-8", 1}, Case{77, "en_US.UTF-8", 0}}) {
    SCOPED_TRACE(c.setting);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // setting is loaded.
    std::ofstream(config) << "[System]\nLanguage=" << c.setting << "\n";
    setenv("LANG", c.system_lang, 1);
    LoadClientLanguageSetting();
    EXPECT_EQ(LanguageFlag(), c.flag);
    EXPECT_EQ(IsChineseLanguage(), c.flag == 1);
  }
  fs::remove(config);
  if (saved_lang != nullptr) setenv("LANG", lang.c_str(), 1);
  // The flag outlives this test, so it goes back to 0 for the tests that run after it.
  SetLanguageFlag(0);
}

TEST(TraceExports, TextsAreCutAndNeverTakenAsFormats) {
  const std::string long_text(30000, 'x');
  EXPECT_EQ(::Trace("Host", 0, 1, "%s", long_text.c_str()), 1);
  // Trace0 takes its text as it stands, so the percent signs must appear unchanged in the file.
  EXPECT_EQ(::Trace0("Host", 0, 2, "%n%s"), 1);
  ProcessTraceLog().RunPass();
  const std::string text = ReadFile(ProcessTraceLog().current_file());
  // The two searches together fix the cut exactly: a run of 20,472 is there and a run of 20,473 is
  // not.
  EXPECT_NE(text.find(std::string(20472, 'x')), std::string::npos);
  EXPECT_EQ(text.find(std::string(20473, 'x')), std::string::npos);
  EXPECT_NE(text.find(" %n%s"), std::string::npos);
  StopProcessTraceLog();
}

}  // namespace
}  // namespace trelun::client
