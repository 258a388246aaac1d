#include "core/log/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "core/config/config_access.h"
#include "core/log/trace_file.h"
#include "core/tests/support/test_files.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;

using testing::MakeTempFolder;
using testing::ReadBytes;

// The program folder of this test process, where the service log goes.
class ProgramFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = MakeTempFolder("trelun-log-home");
    setenv("TRELUN_HOME", home_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }
  static fs::path ServiceLog() { return home_ / kTraceFileName; }

 private:
  static inline fs::path home_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);

// Everything the service log gained while an object of this class lived.
class ServiceLogTail {
 public:
  ServiceLogTail() : start_(ReadBytes(ProgramFolderEnvironment::ServiceLog()).size()) {}
  std::string Text() const { return ReadBytes(ProgramFolderEnvironment::ServiceLog()).substr(start_); }

 private:
  size_t start_;
};

class LanguageScope {
 public:
  explicit LanguageScope(int32_t flag) : saved_(LanguageFlag()) { SetLanguageFlag(flag); }
  ~LanguageScope() { SetLanguageFlag(saved_); }

 private:
  int32_t saved_;
};

TEST(TraceFile, EntriesAreByteExactAfterTheHeaderLine) {
  fs::path folder = MakeTempFolder("trelun-log");
  {
    TraceFile file(folder.string(), kTraceFileLimit);
    platform::LocalDateTime when;
    when.year = 2026;
    when.month = 3;
    when.day = 5;
    when.hour = 7;
    when.minute = 8;
    when.second = 9;
    when.millisecond = 42;
    file.WriteAt(when, "GetObjectInfo", 4711, 2, 101002003, "Table 't1' doesn't exist");
    file.WriteAt(when, "CDictionaryManage::Load", 4711, 21, 100000011, "加载数据字典");
  }
  EXPECT_EQ(ReadBytes(folder / kTraceFileName),
            "Timestamp               Thread\tLevel    Code     FuncationName\t\tDescription"
            "\r\n2026-03-05 07:08:09.042 4711 2 101002003 GetObjectInfo Table 't1' doesn't exist"
            "\r\n2026-03-05 07:08:09.042 4711 21 100000011 CDictionaryManage::Load 加载数据字典");
  struct stat st;
  ASSERT_EQ(stat((folder / kTraceFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove_all(folder);
}

TEST(TraceFile, PastItsLimitTheFileBecomesTheBackup) {
  fs::path folder = MakeTempFolder("trelun-log");
  std::ofstream(folder / kTraceBackupName) << "an old backup";
  TraceFile file(folder.string(), 300);
  const std::string text(120, 'a');
  file.Write("Op", 1, 0, 1, text.c_str());
  file.Write("Op", 1, 0, 2, text.c_str());  // header + two entries pass 300 bytes
  EXPECT_FALSE(fs::exists(folder / kTraceFileName));
  std::string backup = ReadBytes(folder / kTraceBackupName);
  EXPECT_EQ(backup.rfind(kTraceHeaderLine, 0), 0u);
  EXPECT_NE(backup.find(" 1 0 2 Op " + text), std::string::npos);

  file.Write("Op", 1, 0, 3, "fresh");
  std::string fresh = ReadBytes(folder / kTraceFileName);
  EXPECT_EQ(fresh.rfind(kTraceHeaderLine, 0), 0u);
  EXPECT_NE(fresh.find(" 1 0 3 Op fresh"), std::string::npos);
  EXPECT_EQ(fresh.find(" 1 0 2 Op "), std::string::npos);
  fs::remove_all(folder);
}

TEST(Trace, WritesEveryLevelToTheServiceLogInTheChosenLanguage) {
  ServiceLogTail tail;
  for (int32_t flag : {1, 0}) {
    LanguageScope language(flag);
    for (int32_t level : {0, 4, 21}) {
      Trace("CSessionManage::Accept", level, 10003001,
            LocalText("接受连接，端口：%d", "Connection accepted, port: %d"), 3306);
    }
  }
  TraceForThread("MySqlListener", 1, 501001001, 99, "%s", "on behalf of a connection");
  TraceText("ExecuteCommand", 3, 300001001, "select 100%");

  const std::regex entry(R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\d+) (\d+) (\d+) (\S+) ([^\r]*))");
  std::vector<std::string> lines;
  std::string text = tail.Text();
  for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
    lines.push_back((*it)[1].str() + "|" + (*it)[2].str() + "|" + (*it)[3].str() + "|" + (*it)[4].str() + "|" +
                    (*it)[5].str());
  }
  const std::string me = std::to_string(platform::CurrentThreadId());
  std::vector<std::string> expected = {
      me + "|0|10003001|CSessionManage::Accept|接受连接，端口：3306",
      me + "|4|10003001|CSessionManage::Accept|接受连接，端口：3306",
      me + "|21|10003001|CSessionManage::Accept|接受连接，端口：3306",
      me + "|0|10003001|CSessionManage::Accept|Connection accepted, port: 3306",
      me + "|4|10003001|CSessionManage::Accept|Connection accepted, port: 3306",
      me + "|21|10003001|CSessionManage::Accept|Connection accepted, port: 3306",
      "99|1|501001001|MySqlListener|on behalf of a connection",
      me + "|3|300001001|ExecuteCommand|select 100%",
  };
  EXPECT_EQ(lines, expected);
}

TEST(Trace, CutsAMessageToItsLimit) {
  ServiceLogTail tail;
  const std::string long_text(30000, 'x');
  Trace("Op", 0, 1, "%s", long_text.c_str());
  std::string text = tail.Text();
  size_t start = text.find("Op ");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(text.size() - start - 3, kTraceMessageLimit);
}

class RecordingRing : public TraceRing {
 public:
  bool Accepts(int32_t level) const override { return level <= 4; }
  void Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) override {
    entries.push_back(std::string(name) + "|" + std::to_string(thread_id) + "|" + std::to_string(level) + "|" +
                      std::to_string(code) + "|" + text);
  }
  std::vector<std::string> entries;
};

TEST(Trace, OnceARingIsAttachedItTakesTheMessagesItAccepts) {
  ServiceLogTail tail;
  RecordingRing ring;
  InstallTraceRing(&ring);
  Trace("Op", 4, 5, "kept %d", 1);
  Trace("Op", 21, 6, "dropped %d", 2);
  TraceText("Op", 21, 7, "dropped too");
  TraceForThread("Op", 0, 8, 77, "kept %s", "too");
  InstallTraceRing(nullptr);
  EXPECT_EQ(ring.entries, (std::vector<std::string>{"Op|0|4|5|kept 1", "Op|77|0|8|kept too"}));
  EXPECT_EQ(tail.Text(), "");
}

// A named entry brings its own level and code; its text follows the language.
TEST(Trace, ANamedEntryGivesItsLevelCodeAndTextInTheChosenLanguage) {
  constexpr LogEntry kAccepted = {10003001, 3, "Connection accepted, port: %d", "接受连接，端口：%d"};
  constexpr LogEntry kVerbatim = {300001001, 1, "select 100%", "查询 100%"};
  constexpr LogEntry kChatty = {300001002, 21, "dropped %d", "丢弃 %d"};
  RecordingRing ring;
  InstallTraceRing(&ring);
  for (int32_t flag : {1, 0}) {
    LanguageScope language(flag);
    Trace("Accept", kAccepted, 3306);
    TraceText("Run", kVerbatim);
    TraceForThread("Listen", kAccepted, 99, 3307);
    Trace("Run", kChatty, 1);
  }
  InstallTraceRing(nullptr);
  EXPECT_EQ(ring.entries, (std::vector<std::string>{
                              "Accept|0|3|10003001|接受连接，端口：3306",
                              "Run|0|1|300001001|查询 100%",
                              "Listen|99|3|10003001|接受连接，端口：3307",
                              "Accept|0|3|10003001|Connection accepted, port: 3306",
                              "Run|0|1|300001001|select 100%",
                              "Listen|99|3|10003001|Connection accepted, port: 3307",
                          }));
}

TEST(Trace, SystemParametersBeforeAndAfterTheSystemManager) {
  ServiceLogTail tail;
  {
    LanguageScope language(2);
    EXPECT_EQ(GetSystemParameterValue(6), 0u);
  }
  EXPECT_NE(tail.Text().find(" 0 10000010 GetSystemParameterValue Could not get system parameter, parameter type: 6"),
            std::string::npos);
  InstallSystemParameterReader([](int32_t type) { return static_cast<uint32_t>(type * 10); });
  EXPECT_EQ(GetSystemParameterValue(6), 60u);
  InstallSystemParameterReader(nullptr);
}

TEST(Language, SettingPicksTheMessages) {
  EXPECT_EQ(LanguageFlagFromSetting(77, true), 1);
  EXPECT_EQ(LanguageFlagFromSetting(77, false), 0);
  EXPECT_EQ(LanguageFlagFromSetting(1, false), 1);
  EXPECT_EQ(LanguageFlagFromSetting(2, true), 2);

  struct Locale {
    const char* all;
    const char* messages;
    const char* lang;
    bool chinese;
  } locales[] = {
      {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
      {"", "zh_TW.UTF-8", "en_US.UTF-8", true},
      {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", false},
      {nullptr, nullptr, "zh_CN.GBK", true},
      {nullptr, nullptr, "C.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Locale& l : locales) {
    auto set = [](const char* name, const char* value) {
      if (value == nullptr) {
        unsetenv(name);
      } else {
        setenv(name, value, 1);
      }
    };
    set("LC_ALL", l.all);
    set("LC_MESSAGES", l.messages);
    set("LANG", l.lang);
    EXPECT_EQ(SystemLanguageIsChinese(), l.chinese) << (l.lang ? l.lang : "-");
  }
}

TEST(Language, LoadLanguageSettingReadsTheConfiguration) {
  LanguageScope restore(1);
  fs::path ini = ProgramFolderEnvironment::ServiceLog().parent_path() / kConfigFileName;
  setenv("LC_ALL", "zh_CN.UTF-8", 1);
  struct Case {
    const char* file;
    int32_t flag;
  } cases[] = {
      {"[System]\nLanguage=2\n", 2},
      {"[System]\nLanguage=1\n", 1},
      {"[System]\nLanguage=77\n", 1},
      {"[System]\nDefaultDB=Trelun\n", 1},
  };
  for (const Case& c : cases) {
    std::ofstream(ini) << c.file;
    GlobalConfig().Load(ini.string());
    LoadLanguageSetting();
    EXPECT_EQ(LanguageFlag(), c.flag) << c.file;
  }
  setenv("LC_ALL", "en_US.UTF-8", 1);
  LoadLanguageSetting();
  EXPECT_EQ(LanguageFlag(), 0);
  unsetenv("LC_ALL");
  GlobalConfig().Load("");
}

}  // namespace
}  // namespace trelun
