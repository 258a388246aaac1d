// Creating an instance: its configuration keys, what is refused before any
// write, the warnings, the root password, and what a failure leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "client/connection/connect_descriptor.h"
#include "core/digest/sha1_digest.h"
#include "core/text/password_scramble.h"
#include "tools/config/cli_create.h"
#include "tools/config/creation_results.h"
#include "tools/config/tests/support/creation_fixture.h"

namespace trelun::testing {
namespace {

namespace fs = std::filesystem;

// The exact text expected for a request with the default ports. Lines end in CR LF, system_extra
// must bring its own line ends, and config closes the text, so a last key without a line end stays
// without one.
std::string ConfigWith(const std::string& path, const std::string& system_extra, const std::string& config) {
  return "[System]\r\ndatabasename=Trelun\r\ndatabasepath=" + path + "\r\nlistenport=3310\r\nmysqlport=3306\r\n" +
         system_extra + "[Config]\r\n" + config;
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info;
  // The mask drops the file type and keeps the permission bits. A path that cannot be read gives
  // 0, which differs from the modes the tests expect.
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The value a parameter of the system file holds (parameter n at 966 + 4n).
int32_t SystemParameter(const std::string& file, int32_t n) {
  int32_t value = 0;
  // Copied rather than read through a pointer, because 966 + 4n is never a multiple of 4:
  // parameter 3 lies at byte 978 and parameter 47 at 1154. The file must reach at least four bytes
  // beyond that offset.
  std::memcpy(&value, file.data() + 966 + 4 * n, 4);
  return value;
}

// Compares whole files, so the order of the keys, the line ends and the missing line end after the
// last key are all fixed here. A key added to the creation has to be added to both expected texts.
TEST_F(CreationTest, ANewConfigurationHoldsTheKeysInOrder) {
  ASSERT_EQ(Create(Request()), kOk);
  const std::string path = outcome_.paths.database_path;
  EXPECT_EQ(path, home_.string() + "/Data/Trelun/");
  EXPECT_EQ(ReadBytes(home_ / "TrelunConfig.ini"),
            ConfigWith(path, "undoareasize=64\r\nbuffercachesize=256\r\n",
                       "clusterlocalip=192.168.1.20\r\nclusterhostip=192.168.1.20\r\nclusterhostport=3310\r\n"
                       "cluster=0\r\nclusterconnectpools=3\r\nclusteriplist=\r\nclusternode=0"));
  // The configuration is readable by its owner only, and so is the database folder below.
  EXPECT_EQ(ModeOf(home_ / "TrelunConfig.ini"), 0600u);
  EXPECT_EQ(ModeOf(home_ / "Data" / "Trelun"), 0700u);

  InstanceRequest request = Request();
  // A second folder, since home_ now holds an instance and would be refused.
  request.folder = (root_ / "second").string();
  // Preset 1 changes the undo area, the cache, the cluster flag and the connection pools compared
  // below.
  request.preset = 1;
  request.listen_port = "4100";
  request.mysql_port = "13306";
  ASSERT_EQ(Create(request), kOk);
  // outcome_ describes the latest creation, so its path is now the second folder's. The native
  // port 4100 must turn up twice, as listenport and as clusterhostport.
  EXPECT_EQ(ReadBytes(root_ / "second" / "TrelunConfig.ini"),
            "[System]\r\ndatabasename=Trelun\r\ndatabasepath=" + outcome_.paths.database_path +
                "\r\nlistenport=4100\r\nmysqlport=13306\r\nundoareasize=768\r\nbuffercachesize=2048\r\n"
                "[Config]\r\nclusterlocalip=192.168.1.20\r\nclusterhostip=192.168.1.20\r\nclusterhostport=4100\r\n"
                "cluster=1\r\nclusterconnectpools=16\r\nclusteriplist=\r\nclusternode=0");
  // The standard preset with its own 2048 MB cache must not set off the small-cache warning.
  EXPECT_TRUE(events_.warnings.empty());
}

// Keys are replaced in place and foreign lines stay. The file starts with plain LF ends, so a CR
// LF shows which lines the creation wrote: listenport and databasename, but not forceflushlog.
TEST_F(CreationTest, AnExistingConfigurationKeepsItsOtherLines) {
  fs::create_directories(home_);
  WriteBytes(home_ / "TrelunConfig.ini",
             "# kept\n[System]\nlistenport=4100\nforceflushlog=1\ndatabasename=Old\n[Other]\nx=1\n");
  ASSERT_EQ(Create(Request()), kOk);
  const std::string text = ReadBytes(home_ / "TrelunConfig.ini");
  // Only the beginning is compared, because keys the file lacked are added further on.
  EXPECT_TRUE(text.starts_with("# kept\n[System]\nlistenport=4100\r\nforceflushlog=1\ndatabasename=Trelun\r\n"))
      << text;
  EXPECT_TRUE(Contains(text, "[Other]\nx=1\n")) << text;
  EXPECT_TRUE(Contains(text, "\r\n[Config]\r\nclusterlocalip=192.168.1.20")) << text;
  // The port the file had is the instance's, in the system file too.
  EXPECT_EQ(SystemParameter(ReadBytes(SystemFile()), 4), 4100);
}

// The port is taken from the request, else from the existing configuration, else it is 3306. Each
// case checks the result in two places, the configuration and parameter 47 of the system file,
// which must agree.
TEST_F(CreationTest, TheMySqlPortIsWrittenWhereTheServiceReadsIt) {
  struct Case {
    const char* what;
    const char* old_config;  // null: none
    const char* mysql_port;
    const char* expected_key;
    int32_t expected_port;
  } cases[] = {
      {"the default", nullptr, "", "mysqlport=3306", 3306},
      {"given", nullptr, "4406", "mysqlport=4406", 4406},
      {"the configuration's", "[System]\nmysqlport=5506\n", "", "mysqlport=5506", 5506},
      {"given over the configuration's", "[System]\nmysqlport=5506\n", "4406", "mysqlport=4406", 4406},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceRequest request = Request();
    // Each case needs a folder of its own; a second creation in the same one would find an
    // existing instance.
    const fs::path home = root_ / ("run" + std::to_string(run++));
    request.folder = home.string();
    request.mysql_port = c.mysql_port;
    if (c.old_config != nullptr) {
      fs::create_directories(home);
      WriteBytes(home / "TrelunConfig.ini", c.old_config);
    }
    ASSERT_EQ(Create(request), kOk);
    const std::string config = ReadBytes(home / "TrelunConfig.ini");
    EXPECT_TRUE(Contains(config, c.expected_key)) << config;
    EXPECT_EQ(SystemParameter(ReadBytes(home / "Data" / "Trelun" / "System.dbf"), 47), c.expected_port);
  }
}

TEST_F(CreationTest, TheListenAddressIsWrittenWhereBothPortsReadIt) {
  struct Case {
    const char* what;
    const char* old_config;  // null: none
    const char* listen;
    const char* expected_key;  // null: no listenip line
    int32_t expected_address;  // parameter 3; 0: every address
  } cases[] = {
      {"the default: every address", nullptr, "", nullptr, 0},
      {"given", nullptr, "127.0.0.1", "listenip=127.0.0.1", 0x7F000001},
      {"the configuration's", "[System]\nlistenip=10.1.2.3\n", "", "listenip=10.1.2.3", 0x0A010203},
      {"given over the configuration's", "[System]\nlistenip=10.1.2.3\n", "127.0.0.1", "listenip=127.0.0.1",
       0x7F000001},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstanceRequest request = Request();
    const fs::path home = root_ / ("listen" + std::to_string(run++));
    request.folder = home.string();
    request.listen_ip = c.listen;
    if (c.old_config != nullptr) {
      fs::create_directories(home);
      WriteBytes(home / "TrelunConfig.ini", c.old_config);
    }
    ASSERT_EQ(Create(request), kOk);
    const std::string config = ReadBytes(home / "TrelunConfig.ini");
    if (c.expected_key != nullptr) {
      EXPECT_TRUE(Contains(config, c.expected_key)) << config;
    } else {
      // Searches for the whole key name: "listen" alone would also match listenport and the folder
      // name in databasepath.
      EXPECT_FALSE(Contains(config, "listenip")) << config;
    }
    EXPECT_EQ(SystemParameter(ReadBytes(home / "Data" / "Trelun" / "System.dbf"), 3), c.expected_address);
  }
}

// The prepared home feeds some of the cases: the empty folder Data/Old is enough to count as an
// existing instance, and the configured port 4100 collides with a MySQL port of 4100. The other
// cases change a request that is otherwise accepted.
TEST_F(CreationTest, RefusalsLeaveTheFolderByteForByteUnchanged) {
  fs::create_directories(home_ / "Data" / "Old");
  WriteBytes(home_ / "TrelunConfig.ini", "[System]\nlistenport=4100\n");
  const auto before = FolderSnapshot(home_);
  struct Case {
    const char* what;
    // A std::function, because the line-break case captures this to reach home_.
    std::function<void(InstanceRequest&)> change;
    int32_t result;
    // The one notice the refusal must give. A blank system size counts as too small, not as a text
    // without digits.
    NoticeKey notice;
  } cases[] = {
      {"parent name", [](InstanceRequest& r) { r.name = "../x"; }, kCreateRefused, NoticeKey::kNameInvalid},
      {"two levels", [](InstanceRequest& r) { r.name = "a/b"; }, kCreateRefused, NoticeKey::kNameInvalid},
      {"empty name", [](InstanceRequest& r) { r.name = ""; }, kCreateRefused, NoticeKey::kNameInvalid},
      {"32-byte name", [](InstanceRequest& r) { r.name = std::string(32, 'n'); }, kCreateRefused,
       NoticeKey::kNameInvalid},
      {"system size 3", [](InstanceRequest& r) { r.sizes[kSystemFileRow] = "3"; }, kCreateRefused,
       NoticeKey::kSystemFileTooSmall},
      {"empty system size", [](InstanceRequest& r) { r.sizes[kSystemFileRow] = " "; }, kCreateRefused,
       NoticeKey::kSystemFileTooSmall},
      {"letters", [](InstanceRequest& r) { r.sizes[kTableFileRow] = "12a"; }, kCreateRefused,
       NoticeKey::kNotDigits},
      {"minus", [](InstanceRequest& r) { r.sizes[kCacheRow] = "-1"; }, kCreateRefused, NoticeKey::kNotDigits},
      {"too large", [](InstanceRequest& r) { r.sizes[kLogGroupsRow] = "4294967296"; }, kCreateRefused,
       NoticeKey::kNumberTooLarge},
      {"no disk has room", [](InstanceRequest& r) { r.sizes[kSystemFileRow] = "2147483647"; }, kCreateRefused,
       NoticeKey::kNoRoom},
      {"port", [](InstanceRequest& r) { r.listen_port = "70000"; }, kCreateRefused, NoticeKey::kPortInvalid},
      {"MySQL port 0", [](InstanceRequest& r) { r.mysql_port = "0"; }, kCreateRefused, NoticeKey::kPortInvalid},
      {"one port for both protocols",
       [](InstanceRequest& r) {
         // Each port is valid by itself; only their being equal is refused.
         r.listen_port = "4000";
         r.mysql_port = "4000";
       },
       kCreateRefused, NoticeKey::kPortsEqual},
      {"the MySQL port on the configured native port", [](InstanceRequest& r) { r.mysql_port = "4100"; },
       kCreateRefused, NoticeKey::kPortsEqual},
      {"a MySQL port another program holds", [](InstanceRequest& r) { r.mysql_port = std::to_string(kTakenPort); },
       kCreateRefused, NoticeKey::kPortTaken},
      {"address", [](InstanceRequest& r) { r.local_ip = "host"; }, kCreateRefused, NoticeKey::kAddressInvalid},
      {"listen address", [](InstanceRequest& r) { r.listen_ip = "10.0.0"; }, kCreateRefused,
       NoticeKey::kAddressInvalid},
      {"existing instance", [](InstanceRequest& r) { r.name = "Old"; }, kCreateInstanceExists,
       NoticeKey::kInstanceExists},
      {"empty password", [](InstanceRequest& r) { r.password = ""; }, kCreateRefused, NoticeKey::kPasswordEmpty},
      {"line break in path", [this](InstanceRequest& r) { r.folder = (home_ / "a\nb").string(); }, kCreateRefused,
       NoticeKey::kConfigCannotHold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that no change carries over into the next.
    InstanceRequest request = Request();
    c.change(request);
    EXPECT_EQ(Create(request), c.result);
    // Exactly one notice: a request is refused for a single reason. This has to stop the case, as
    // the next line reads the first element.
    ASSERT_EQ(events_.notices.size(), 1u);
    EXPECT_EQ(events_.notices[0].key, c.notice);
    // One snapshot serves all cases, since none may change the folder. The line-break case puts
    // its folder inside home_, so a folder created there would show up here as well.
    EXPECT_EQ(FolderSnapshot(home_), before);
  }
}

// Both files are outputs of a creation. Finding either one beforehand must refuse the request
// instead of replacing the user's file.
TEST_F(CreationTest, FilesOfTheHomeFolderAreNeverOverwritten) {
  fs::create_directories(home_);
  for (const char* name : {"root-password", "data-files.sql"}) {
    SCOPED_TRACE(name);
    WriteBytes(home_ / name, "mine");
    const auto before = FolderSnapshot(home_);
    InstanceRequest request = Request();
    // Asks for a generated password, since only then is a root-password file to be written.
    request.password_given = false;
    EXPECT_EQ(Create(request), kCreateRefused);
    EXPECT_EQ(events_.notices.at(0).key, NoticeKey::kFileExists);
    EXPECT_EQ(FolderSnapshot(home_), before);
    // Removed so that the next round meets only its own file.
    fs::remove(home_ / name);
  }
}

// Covers when a warning is raised, in which order, and what declining does. With preset 2, a cache
// of 100 and 2 log groups, accepting leads through both warnings, while declining the first one
// ends the creation before the second is asked. The cache limit is exact: 16384 MB passes on the
// fixture's machine and 16385 MB warns. Unknown memory (0) raises no cache warning, even for the
// largest size.
TEST_F(CreationTest, WarningsAreConfirmedOrStop) {
  constexpr uint64_t kMemory = kFixedMemoryMb;
  struct Case {
    int32_t preset;
    const char* cache;
    const char* groups;
    uint64_t memory_mb;  // 0: unknown
    bool accept;
    // In the order they are asked.
    std::vector<WarningKey> warnings;
    int32_t result;
  } cases[] = {
      {1, "1024", "4", kMemory, true, {WarningKey::kStandardServiceSmallCache}, kOk},
      {1, "1024", "4", kMemory, false, {WarningKey::kStandardServiceSmallCache}, kCreateCancelled},
      {1, "0", "4", kMemory, true, {}, kOk},
      {0, "1", "1", kMemory, true, {}, kOk},
      {2, "0", "4", kMemory, true, {}, kOk},
      {2, "8192", "4", kMemory, true, {}, kOk},
      {2, "8192", "3", kMemory, true, {WarningKey::kLargeServiceFewLogGroups}, kOk},
      {2, "100", "2", kMemory, true, {WarningKey::kLargeServiceSmallCache, WarningKey::kLargeServiceFewLogGroups},
       kOk},
      {2, "100", "2", kMemory, false, {WarningKey::kLargeServiceSmallCache}, kCreateCancelled},
      // A cache larger than the machine's memory, whatever the preset.
      {0, "16384", "4", kMemory, true, {}, kOk},
      {0, "16385", "4", kMemory, true, {WarningKey::kCacheOverMemory}, kOk},
      {0, "16385", "4", kMemory, false, {WarningKey::kCacheOverMemory}, kCreateCancelled},
      {2, "2147483647", "2", kMemory, true, {WarningKey::kLargeServiceFewLogGroups, WarningKey::kCacheOverMemory},
       kOk},
      {0, "2147483647", "4", 0, true, {}, kOk},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(run);
    accept_ = c.accept;
    // The amount is copied into the function, which stays in environment_ after the cases are
    // gone.
    environment_.physical_memory_bytes = [memory = c.memory_mb] { return memory * 1048576; };
    InstanceRequest request = Request();
    request.folder = (root_ / ("run" + std::to_string(run++))).string();
    request.preset = c.preset;
    // The smallest size accepted, to keep the many runs short.
    request.sizes[kSystemFileRow] = "4";
    request.sizes[kCacheRow] = c.cache;
    request.sizes[kLogGroupsRow] = c.groups;
    EXPECT_EQ(Create(request), c.result);
    std::vector<WarningKey> asked;
    for (const CreationWarning& warning : events_.warnings) {
      asked.push_back(warning.key);
      if (warning.key == WarningKey::kCacheOverMemory) {
        // The warning carries the machine's memory in MB, not the requested cache.
        EXPECT_EQ(warning.bound, static_cast<int64_t>(kMemory));
      }
    }
    EXPECT_EQ(asked, c.warnings);
    // Warnings come before any write, so a cancelled creation leaves no folder at all.
    EXPECT_EQ(fs::exists(request.folder), c.result == kOk);
  }
}

// Follows one generated password to each place it may or may not appear: in plain text in the
// outcome and the root-password file, but only in scrambled and hashed form in the system file.
TEST_F(CreationTest, AGeneratedPasswordIsShownOnceAndKeptOwnerOnly) {
  InstanceRequest request = Request();
  request.password_given = false;
  ASSERT_EQ(Create(request), kOk);
  // The fixed source gives bytes 0, 1, 2 ...: the first twenty characters.
  const std::string password = "ABCDEFGHIJKLMNOPQRST";
  EXPECT_EQ(outcome_.generated_password, password);
  EXPECT_EQ(ReadBytes(home_ / "root-password"), password + "\n");
  EXPECT_EQ(ModeOf(home_ / "root-password"), 0600u);

  const std::string file = ReadBytes(SystemFile());
  EXPECT_FALSE(Contains(file, password));
  EXPECT_FALSE(Contains(ReadBytes(home_ / "TrelunConfig.ini"), password));
  // 540672 + 1048576 + 60 = 1589308. The scrambled password is expected 52 bytes further, at
  // 1589360, and the hash 152 bytes further, at 1589460.
  const size_t root = 540672 + 4 * 262144 + 60;
  unsigned char expected[kScrambledPasswordSize];
  // The scrambled form depends on the database id, so the comparison needs the fixed id of the
  // fixture.
  ASSERT_EQ(ScramblePassword(password.data(), password.size(), kFixedDatabaseId, expected), kOk);
  EXPECT_EQ(std::memcmp(file.data() + root + 52, expected, sizeof expected), 0);
  unsigned char hash[kSha1DigestSize];
  // SHA-1 applied twice, the form MySQL's native password login works with. It takes no database
  // id, unlike the scrambled form.
  DoubleSha1(password.data(), password.size(), hash);
  EXPECT_EQ(std::memcmp(file.data() + root + 152, hash, sizeof hash), 0);
}

// Runs the command in this process with the fixture's environment, so both output streams can be
// searched separately.
TEST_F(CreationTest, TheCommandPrintsTheGeneratedPasswordOnlyOnItsFirstRun) {
  const std::vector<std::string> arguments = {"create", home_.string(), "--system-size", "4", "--local-ip",
                                              "127.0.0.1"};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCreateCommand(arguments, environment_, out, err), 0) << err.str();
  const std::string password = ReadBytes(home_ / "root-password").substr(0, 20);
  const std::string printed = out.str();
  // Must stop the test on failure: for a password that is not printed, find and rfind below would
  // both give npos and compare equal.
  ASSERT_TRUE(Contains(printed, password));
  // The first and the last occurrence are the same one, so the password is printed once.
  EXPECT_EQ(printed.find(password), printed.rfind(password));

  std::ostringstream again_out;
  std::ostringstream again_err;
  EXPECT_EQ(RunCreateCommand(arguments, environment_, again_out, again_err), 4);
  // Both streams are searched, because the refusal is reported on the error stream.
  EXPECT_FALSE(Contains(again_out.str() + again_err.str(), password));
  EXPECT_TRUE(Contains(again_err.str(), "exists already"));
}

// The password is the first line of the file without its line end, here 11 characters followed by
// CR LF. Later lines are ignored.
TEST_F(CreationTest, AGivenPasswordFileIsReadAndNotKept) {
  fs::create_directories(root_ / "secret");
  WriteBytes(root_ / "secret" / "pw", "from a file\r\nsecond line\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCreateCommand({"create", home_.string(), "--system-size", "4", "--password-file",
                              (root_ / "secret" / "pw").string()},
                             environment_, out, err),
            0)
      << err.str();
  // This file is for generated passwords only; a given one is not written down again.
  EXPECT_FALSE(fs::exists(home_ / "root-password"));
  EXPECT_FALSE(Contains(out.str(), "from a file"));
  const std::string file = ReadBytes(SystemFile());
  unsigned char hash[kSha1DigestSize];
  DoubleSha1("from a file", 11, hash);
  // The same position as in the test of the generated password, byte 1589460.
  EXPECT_EQ(std::memcmp(file.data() + 540672 + 4 * 262144 + 60 + 152, hash, sizeof hash), 0);

  // A first line without characters is an empty password. It is refused with status 3 before the
  // folder is created.
  WriteBytes(root_ / "secret" / "empty", "\n");
  EXPECT_EQ(RunCreateCommand({"create", (root_ / "other").string(), "--password-file",
                              (root_ / "secret" / "empty").string()},
                             environment_, out, err),
            3);
  EXPECT_FALSE(fs::exists(root_ / "other"));
}

// Stops the creation after each stage in turn and expects the tree as it was. A new stage that
// writes something belongs in this list, along with its undoing in the creation.
TEST_F(CreationTest, AFailureAfterAnyStepLeavesNothingBehind) {
  const CreationStage stages[] = {CreationStage::kConfigurationWritten, CreationStage::kFoldersCreated,
                                  CreationStage::kSystemFileWritten, CreationStage::kPasswordFileWritten,
                                  CreationStage::kStatementsFileWritten};
  // The two starts need different undoing: a home that did not exist must be gone again, while an
  // existing one must get back its old configuration and keep nothing else.
  for (bool home_existed : {false, true}) {
    for (CreationStage stage : stages) {
      SCOPED_TRACE(std::to_string(static_cast<int>(stage)) + (home_existed ? " in an existing home" : ""));
      fs::remove_all(home_);
      if (home_existed) {
        fs::create_directories(home_);
        WriteBytes(home_ / "TrelunConfig.ini", "# mine\n[System]\nlistenport=4100\n");
      }
      // Taken of root_ rather than home_, so that a home folder left behind counts as a difference
      // too.
      const auto before = FolderSnapshot(root_);
      // The hook runs after each stage. A nonzero error number makes the creation fail there, and
      // 0 lets it go on.
      environment_.after_stage = [stage](CreationStage reached) { return reached == stage ? EIO : 0; };
      InstanceRequest request = Request();
      // With a generated password there is a root-password file to write, and so to take away
      // again.
      request.password_given = false;
      EXPECT_EQ(Create(request), kCreateSystemFailure);
      EXPECT_EQ(FolderSnapshot(root_), before);
      ASSERT_FALSE(events_.notices.empty());
      // The last notice is the one checked, so others may come before it.
      EXPECT_EQ(events_.notices.back().key, NoticeKey::kWriteFailed);
    }
  }
}

// Inside an SQL string a quote is written twice, so the statements say it''s while the folder on
// disk is named it's.
TEST_F(CreationTest, DataFileStatementsAreExactForAPathHoldingAQuote) {
  InstanceRequest request = Request();
  request.folder = (root_ / "it's home").string();
  request.sizes[kMemoryDataRow] = "10";
  request.sizes[kMemoryHashRow] = "5";
  // A size of 0 leaves the statement out: the expected text has none for the index file. The table
  // file is not set here and comes with 512 MB.
  request.sizes[kIndexFileRow] = "0";
  ASSERT_EQ(Create(request), kOk);
  const std::string path = root_.string() + "/it''s home/Data/Trelun/";
  EXPECT_EQ(ReadBytes(root_ / "it's home" / "data-files.sql"),
            "ALTER SYSTEM ADD DATAFILE '" + path + "TrelunDataFile.dbf' TABLESPACE 'TrelunDataFile' 10MB;\n" +
                "ALTER SYSTEM ADD KVFILE '" + path + "TrelunKVFile.dbf' TABLESPACE 'TrelunKVFile' 5MB;\n" +
                "ALTER SYSTEM ADD TABLEFILE '" + path + "TableFile.dbf' TABLESPACE 'TableFile' 512MB;\n");
}

// Checks two properties of the stored path: links are resolved, and its length is limited so that
// the file names added to it still fit.
TEST_F(CreationTest, TheDatabasePathIsRealAndRefusedWhenItDoesNotFit) {
  // Data on another disk: the path names the real folder.
  fs::create_directories(root_ / "disk");
  fs::create_directories(home_);
  fs::create_symlink(root_ / "disk", home_ / "Data");
  ASSERT_EQ(Create(Request()), kOk);
  EXPECT_EQ(outcome_.paths.database_path, (root_ / "disk" / "Trelun").string() + "/");

  // The longest data-file name must still fit a file record's 255 bytes.
  const size_t room = 255 - std::strlen("TrelunDataFile.dbf");
  // "TrelunDataFile.dbf" has 18 characters, which leaves 237 for the database path.
  // "/Data/Trelun/" takes 13 of these, so the home folder may have 224.
  const size_t home_length = room - std::strlen("/Data/Trelun/");
  // The 1 is the separator between root_ and the new name: a root_ of 24 characters gets a name of
  // 199.
  const fs::path fits = root_ / std::string(home_length - root_.string().size() - 1, 'f');
  InstanceRequest request = Request();
  request.folder = fits.string();
  ASSERT_EQ(Create(request), kOk);
  EXPECT_EQ(outcome_.paths.database_path.size(), room);

  // One character more makes the path 238 long and the longest file name 256, one over the limit.
  request.folder = fits.string() + "g";
  const auto before = FolderSnapshot(root_);
  EXPECT_EQ(Create(request), kCreateRefused);
  EXPECT_EQ(events_.notices.at(0).key, NoticeKey::kPathTooLong);
  EXPECT_EQ(FolderSnapshot(root_), before);
}

TEST_F(CreationTest, AConnectDescriptorNamesTheNewInstance) {
  ASSERT_EQ(Create(Request()), kOk);
  client::DescriptorEntry entry;
  // Looked up in lower case on purpose: the name is found whatever its case.
  ASSERT_TRUE(client::ParseConnectDescriptor(ReadBytes(home_ / "Config" / "Trelun.ini"), "trelun", &entry));
  ASSERT_EQ(entry.addresses.size(), 1u);
  EXPECT_EQ(entry.addresses[0].host, "127.0.0.1");
  EXPECT_EQ(entry.addresses[0].port, "3310");
  EXPECT_EQ(entry.database_name, "Trelun");

  // A file with other entries gets this one added; one that names the
  // instance already is left as it is.
  const std::string other = client::FormatDescriptorEntry("Other", "192.0.2.1", 8000, "x");
  const std::string mine = client::FormatDescriptorEntry("Trelun", "192.0.2.2", 9000, "y");
  for (const std::string& before : {other, mine}) {
    // The loop runs over copies of the two texts, so they are told apart by content.
    const fs::path folder = root_ / (before == other ? "with-other" : "with-mine");
    fs::create_directories(folder / "Config");
    WriteBytes(folder / "Config" / "Trelun.ini", before);
    InstanceRequest request = Request();
    request.folder = folder.string();
    ASSERT_EQ(Create(request), kOk);
    const std::string after = ReadBytes(folder / "Config" / "Trelun.ini");
    ASSERT_TRUE(client::ParseConnectDescriptor(after, "Trelun", &entry));
    if (before == mine) {
      EXPECT_EQ(after, mine);
    } else {
      EXPECT_EQ(entry.addresses[0].host, "127.0.0.1");
      // Comes after the host check, because it parses into the same entry.
      EXPECT_TRUE(client::ParseConnectDescriptor(after, "Other", &entry));
    }
  }
}

}  // namespace
}  // namespace trelun::testing
