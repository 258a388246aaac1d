/*
 * Tests ini files from text to memory and back. ConfigHelper::Load parses a file into sections,
 * GetText, GetString and GetInt read those, and SetString changes memory together with the file
 * when the file has the section. RewriteIniKey and WriteIniKey do the text edit alone, from an
 * input string to an output string. Most tests write a file, load it, set a key and then compare
 * the raw bytes as well as the value in memory, because either could be right without the other.
 * Reloading shows that the written text parses back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config/config_helper.h"
#include "core/tests/support/test_files.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;

using testing::MakeTempFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// Gives each test a folder of its own, removed afterwards, so a test can count the files in it or
// delete the ini file without touching another test.
class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder("trelun-ini");
    path_ = dir_ / "TrelunConfig.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  bool LoadText(const std::string& bytes) {
    WriteBytes(path_, bytes);
    return config_.Load(path_.string());
  }
  // The marker default tells a missing key from one whose value is empty, which returns "".
  std::string Get(const char* section, const char* key) { return config_.GetText(section, key, "<none>"); }

  fs::path dir_;
  fs::path path_;
  ConfigHelper config_;
};

TEST_F(IniFile, RewritesMatchGoldenFilesByteForByte) {
  struct Case {
    const char* input;
    const char* section;
    const char* key;
    const char* value;
    const char* expected;
  } cases[] = {
      {"sample.ini", "system", "LANGUAGE", "2", "sample_changed_key.ini"},
      {"sample.ini", "Config", "clusteriplist", "10.0.0.1,10.0.0.2", "sample_new_key_middle.ini"},
      {"sample.ini", "Storage", "backupdir", "/data/backup", "sample_new_key_last.ini"},
      {"sample.ini", "Storage", "persistenceintervals", " 10 ", "sample_changed_last_line.ini"},
      {"unix_lines.ini", "System", "Language", "2", "unix_lines_changed_key.ini"},
      {"unix_lines.ini", "System", "DefaultDB", "Sales", "unix_lines_new_key_middle.ini"},
      {"unix_lines.ini", "Config", "clusternode", "3", "unix_lines_new_key_last.ini"},
      {"bom.ini", "System", "Language", "2", "bom_changed_key.ini"},
  };
  const fs::path data = fs::path(TRELUN_TEST_DATA_DIR) / "ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The input is copied into the test's folder first, since SetString rewrites the loaded file
    // and must not touch the sample data.
    ASSERT_TRUE(LoadText(ReadBytes(data / c.input)));
    ASSERT_TRUE(config_.SetString(c.section, c.key, c.value));
    EXPECT_EQ(ReadBytes(path_), ReadBytes(data / c.expected));
    // Values are trimmed on the way in: " 10 " is held as "10".
    EXPECT_EQ(Get(c.section, c.key), TrimConfigText(c.value));
    // What was written reads back the same after a reload.
    ASSERT_TRUE(config_.Load(path_.string()));
    EXPECT_EQ(Get(c.section, c.key), TrimConfigText(c.value));
  }
}

TEST_F(IniFile, ParsesLinesAsTheFileFormatSays) {
  ASSERT_TRUE(LoadText(
      "\xEF\xBB\xBF# comment\r\n"
      "[ System ]\r\n"
      "   Language   =   1  \r\n"
      "a=b=c\r"
      "\tTabbed=x\n"
      "no equals sign here\n"
      "# hidden=1\n"
      "empty=\n"
      "Language=2\n"));
  // Section and key match without regard to case, and the blanks inside "[ System ]" and around
  // the key and value are gone. The later Language=2 does not replace the first.
  EXPECT_EQ(Get("system", "language"), "1");  // the first of equal keys
  // The first equals sign splits the line, so the rest of them belong to the value. The lone CR
  // after it ends the line.
  EXPECT_EQ(Get("System", "a"), "b=c");
  EXPECT_EQ(Get("System", "\tTabbed"), "x");  // tabs are not trimmed
  EXPECT_EQ(Get("System", "Tabbed"), "<none>");
  EXPECT_EQ(Get("System", "# hidden"), "<none>");
  EXPECT_EQ(Get("System", "empty"), "");  // an empty value replaces the default
  EXPECT_EQ(Get("System", ""), "<none>");
}

TEST_F(IniFile, StopsAtFaultsAndAtTheEighthSection) {
  std::string eight;
  for (int i = 1; i <= 8; ++i) eight += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  // An eighth section is not a fault: the load succeeds and leaves that section out.
  EXPECT_TRUE(LoadText(eight));
  EXPECT_EQ(Get("S7", "k"), "7");
  EXPECT_EQ(Get("S8", "k"), "<none>");

  // "[a]" repeats "[A]", as names ignore case. Parsing stops there and reports failure but keeps
  // what came before, so k of A stays 1 and C is not reached.
  EXPECT_FALSE(LoadText("[A]\nk=1\n[B]\nk=2\n[a]\nk=3\n[C]\nk=4\n"));
  EXPECT_EQ(Get("A", "k"), "1");
  EXPECT_EQ(Get("B", "k"), "2");
  EXPECT_EQ(Get("C", "k"), "<none>");

  // An entry ahead of the first section is a fault too, and it stops the parse before A is read.
  EXPECT_FALSE(LoadText("k=0\n[A]\nk=1\n"));
  EXPECT_EQ(Get("A", "k"), "<none>");

  EXPECT_FALSE(LoadText(""));
  fs::remove(path_);
  EXPECT_FALSE(config_.Load(path_.string()));
}

TEST_F(IniFile, RewritesFilesWhoseLinesEndInCarriageReturns) {
  // The parse takes a lone CR as a line end; the rewrite must find the same
  // lines, or a key of a section the file has would change memory only.
  struct Case {
    const char* text;
    const char* key;
    const char* expected;
  } cases[] = {
      {"[S]\rk=1\rx=2\r", "k", "[S]\r\nk=9\r\nx=2\r"},
      {"[S]\rk=1\r[T]\rk=3\r", "new", "[S]\rk=1\r\nnew=9\r\n[T]\rk=3\r"},
      {"[S]\r\nk=1\r\n", "k", "[S]\r\nk=9"},
  };
  // The written line and the line before it end in CRLF, while the others keep their own ending:
  // "x=2" keeps its lone CR. A changed line that is the last of the file gets no line end, as in
  // "k=9".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(LoadText(c.text));
    ASSERT_TRUE(config_.SetString("S", c.key, "9"));
    EXPECT_EQ(ReadBytes(path_), c.expected);
    ASSERT_TRUE(config_.Load(path_.string()));
    EXPECT_EQ(Get("S", c.key), "9");
    EXPECT_EQ(Get("T", "k"), std::string(c.text).find("[T]") != std::string::npos ? "3" : "<none>");
  }
}

TEST_F(IniFile, RefusesKeysAndValuesThatOneLineCannotHold) {
  // Each would write other entries or sections than the one asked for.
  const std::string text = "[System]\nLanguage=1\n";
  struct Case {
    // Key "a=b" with value "1" would read back as key "a" with value "b=1", and "[Evil" with "x]"
    // would become the header "[Evil=x]". A leading blank does not help, since it is trimmed.
    const char* key;
    const char* value;
  } cases[] = {
      {"Language", "2\n[Evil]\nk=v"}, {"Language", "2\rx=1"}, {"a\nb", "1"},       {"a=b", "1"},
      {"#hidden", "1"},                {"[Evil", "x]"},        {" [Evil", "x]"}, {"\r", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(LoadText(text));
    EXPECT_FALSE(config_.SetString("System", c.key, c.value));
    EXPECT_EQ(Get("System", "Language"), "1");
    EXPECT_EQ(ReadBytes(path_), text);
    std::string out = "untouched";
    // The text function must refuse the same pairs by itself and leave its output as it was.
    EXPECT_FALSE(RewriteIniKey(text, "System", c.key, c.value, out));
    EXPECT_EQ(out, "untouched");
  }
  // These characters are harmless inside a value: the first equals sign has already split the
  // line, and "#" or "[" counts just at its start.
  EXPECT_TRUE(IniLineHolds("Language", "a=b # not a comment [x]"));
}

TEST(IniWriteKey, AddsMissingSectionsSoANewFileIsBuiltKeyByKey) {
  std::string text;
  struct Step {
    const char* section;
    const char* key;
    const char* value;
  } steps[] = {{"System", "a", "1"}, {"Config", "b", "2"}, {"System", "c", "3"}, {"Config", "b", "4"}};
  for (const Step& s : steps) {
    std::string out;
    ASSERT_TRUE(WriteIniKey(text, s.section, s.key, s.value, out)) << s.key;
    // Each result is the next input. The third step therefore puts c at the end of System, ahead
    // of the existing Config, and the fourth replaces b instead of adding a second one.
    text = out;
  }
  EXPECT_EQ(text, "[System]\r\na=1\r\nc=3\r\n[Config]\r\nb=4");

  // An existing file keeps its comments; the new section goes after them.
  std::string out;
  ASSERT_TRUE(WriteIniKey("# note\n[A]\nk=1\n", "B", "x", "y", out));
  // A line end goes before the new section even though the text already ends in one, hence the
  // empty line.
  EXPECT_EQ(out, "# note\n[A]\nk=1\n\r\n[B]\r\nx=y");
  std::vector<IniSection> sections;
  ASSERT_TRUE(ParseIniText(out, sections));
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[1].entries[0].value, "y");
}

TEST(IniWriteKey, RefusesWhatWouldNotReadBack) {
  std::string seven;
  for (int i = 1; i <= 7; ++i) seven += "[S" + std::to_string(i) + "]\n";
  struct Case {
    std::string text;
    const char* section;
    const char* key;
  } cases[] = {
      {"", "Bad\nName", "k"},   {"", "  ", "k"},       {"", "S", "a=b"},
      {"k=0\n[A]\n", "B", "k"}, {seven, "S8", "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    std::string out = "untouched";
    // The last two cases fail because of the text, not the names: one does not parse, and the
    // other already has the seven sections a parse keeps, so S8 would be lost on reading.
    EXPECT_FALSE(WriteIniKey(c.text, c.section, c.key, "v", out));
    EXPECT_EQ(out, "untouched");
  }
  std::string out;
  EXPECT_TRUE(WriteIniKey(seven, "S7", "k", "v", out));  // an existing section needs no room
}

TEST_F(IniFile, GetStringAndGetInt) {
  ASSERT_TRUE(LoadText("[System]\nlong=abcdefghijklmnopqrst\nn=12abc\nnone=abc\nneg= -7\n"));
  char buffer[8];
  EXPECT_EQ(config_.GetString("System", "long", nullptr, buffer, sizeof buffer), kOk);
  // Eight bytes hold seven characters and the terminator; a cut value still returns kOk.
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(config_.GetString("System", "absent", nullptr, buffer, sizeof buffer), ConfigHelper::kNoText);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(config_.GetString("System", "absent", "  dflt ", buffer, sizeof buffer), kOk);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(config_.GetString("System", "long", "x", nullptr, 8), ConfigHelper::kNoText);
  EXPECT_EQ(config_.GetInt("System", "n", 5), 12);
  // The default stands in for a missing key, not for text without digits: "abc" gives 0, and
  // "12abc" gives its leading 12.
  EXPECT_EQ(config_.GetInt("System", "none", 5), 0);
  EXPECT_EQ(config_.GetInt("System", "neg", 5), -7);
  EXPECT_EQ(config_.GetInt("System", "absent", 77), 77);
  EXPECT_EQ(config_.GetInt("System", "absent", -2147483647 - 1), -2147483647 - 1);
}

TEST_F(IniFile, SectionsOutsideTheFileChangeMemoryOnly) {
  const std::string text = "[System]\nLanguage=1\n";
  ASSERT_TRUE(LoadText(text));
  EXPECT_TRUE(config_.SetString("Cluster", "peer", "10.0.0.9"));
  EXPECT_EQ(Get("Cluster", "peer"), "10.0.0.9");
  EXPECT_EQ(ReadBytes(path_), text);
  // The reload replaces memory with the file's content, so the peer set above is gone.
  config_.Load(path_.string());
  EXPECT_EQ(Get("Cluster", "peer"), "<none>");

  EXPECT_FALSE(config_.SetString("", "k", "v"));
  EXPECT_FALSE(config_.SetString("System", "  ", "v"));

  // Eight sections are held at most.
  for (int i = 2; i <= 8; ++i) EXPECT_TRUE(config_.SetString(("S" + std::to_string(i)).c_str(), "k", "v"));
  // System from the file and S2 to S8 make eight, one more than a parse keeps. S9 is refused, but
  // a further key in S8 needs no new section.
  EXPECT_FALSE(config_.SetString("S9", "k", "v"));
  EXPECT_TRUE(config_.SetString("S8", "k2", "v2"));

  // Without a file, sets stay in memory and create nothing.
  fs::remove(path_);
  config_.Load(path_.string());
  EXPECT_TRUE(config_.SetString("System", "Language", "2"));
  EXPECT_EQ(Get("System", "Language"), "2");
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(IniFile, AFailedRewriteChangesNothing) {
  const std::string text = "[System]\nLanguage=1\n" + std::string(4000, '#') + "\n";
  // The file must be written before the limit is lowered, because its 4000 filler bytes exceed the
  // 1024 allowed below.
  ASSERT_TRUE(LoadText(text));
  // A file-size limit below the file's size makes every write fail, root or not.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  // Lowering the soft limit alone lets the process raise it again without privileges.
  small.rlim_cur = 1024;
  // The default action of SIGXFSZ ends the process; ignored, it lets the write return an error
  // instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  bool set = config_.SetString("System", "Language", "2");
  // The limit covers the whole process, so it is restored before the checks, whose output may go
  // to a file.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(set);
  EXPECT_EQ(Get("System", "Language"), "1");
  EXPECT_EQ(ReadBytes(path_), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

}  // namespace
}  // namespace trelun
