// A kill -9 of both services with committed rows, then redo log files
// damaged at their start: zeroed, removed, or 64 random bytes over their
// header. The start stops with 1881 and names each file and its fault,
// touching no data file; only trelun-config start --discard-redo, which
// says what it gives up, starts the instance again. Before, each of these
// starts said "running" and dropped, without a word to the operator, every
// committed change not yet in the data files.
#include <gtest/gtest.h>
#include <mysql.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kCommittedRows = 200;
constexpr size_t kDamagedHeaderBytes = 64;

struct Damage {
  const char* name;
  const char* fault;      // how the refusal names it
  const char* discarded;  // how the start with --discard-redo logs Redo0.log
  std::function<void(const fs::path&)> apply;
};

void Overwrite(const fs::path& file, const std::vector<char>& bytes) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"zeroed", "its header is all zeros",
       "Redo0.log could not be read (its header is all zeros) and was made "
       "again",
       [](const fs::path& file) { Overwrite(file, std::vector<char>(fs::file_size(file), 0)); }},
      {"removed", "the file is missing", "Redo0.log was not there and was made",
       [](const fs::path& file) { fs::remove(file); }},
      {"random header", "its header does not begin with the redo log signature",
       "Redo0.log could not be read (its header does not begin with the redo "
       "log signature) and was made again",
       [](const fs::path& file) {
         std::mt19937 random(KillTestSeed());
         std::vector<char> bytes(kDamagedHeaderBytes);
         for (char& byte : bytes) byte = static_cast<char>(random());
         bytes[0] = 'X';  // never the signature's first letter
         Overwrite(file, bytes);
       }},
  };
  return damages;
}

// Every data file of the instance (not the redo log, not the logs) and a
// hash of its bytes.
std::map<std::string, size_t> DataFiles(const std::string& folder) {
  std::map<std::string, size_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || path.find("/Redo/") != std::string::npos ||
        path.find("/Log/") != std::string::npos || entry.path().extension() != ".dbf") {
      continue;
    }
    std::string bytes(fs::file_size(entry.path()), '\0');
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    files[path] = in ? std::hash<std::string>{}(bytes) : 0;
  }
  return files;
}

class DamagedRedoStart : public KillTestInstance, public ::testing::WithParamInterface<size_t> {};

TEST_P(DamagedRedoStart, StopsWith1881UntilTheOperatorDiscardsTheLog) {
  const Damage& damage = Damages()[GetParam()];
  CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  MYSQL* client = ConnectWhenTablesAnswer(nullptr, "SELECT 1");
  ASSERT_NE(client, nullptr);
  for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 16M",
                                "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 16M", "CREATE DATABASE d",
                                "USE d", "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40))"}) {
    ASSERT_EQ(Execute(client, statement), 0u) << statement << ": " << mysql_error(client);
  }
  std::string rows;
  for (int row = 1; row <= kCommittedRows; ++row)
    rows += (row > 1 ? ",(" : "(") + std::to_string(row) + ", 'committed')";
  ASSERT_EQ(Execute(client, "INSERT INTO t VALUES " + rows), 0u) << mysql_error(client);
  ASSERT_EQ(Execute(client, "UPDATE t SET v = 'changed' WHERE id <= 10"), 0u) << mysql_error(client);
  mysql_close(client);
  const pid_t server = StatusOf("TrelunService").process.pid;
  const pid_t storage = StatusOf("TrelunStorage").process.pid;
  ASSERT_NE(server, 0);
  ASSERT_NE(storage, 0);
  kill(server, SIGKILL);
  kill(storage, SIGKILL);
  ASSERT_TRUE(WaitUntil([] {
    return StatusOf("TrelunService").state != platform::ServiceState::kRunning &&
           StatusOf("TrelunStorage").state != platform::ServiceState::kRunning;
  }));

  const std::string redo = home_ + "Data/Trelun/Redo/";
  std::vector<fs::path> groups;
  for (const auto& entry : fs::directory_iterator(redo)) {
    if (entry.path().filename().string().starts_with("Redo")) groups.push_back(entry.path());
  }
  ASSERT_GE(groups.size(), 3u);
  for (const fs::path& group : groups) damage.apply(group);
  const auto data_before = DataFiles(home_ + "Data/");
  ASSERT_FALSE(data_before.empty());

  started = Config("start");
  EXPECT_NE(started.exit_code, 0) << started.output;
  EXPECT_NE(started.output.find("did not start"), std::string::npos) << started.output;
  const std::string refusal = started.output + FilesText(LogFolder(), "TrelunStorage");
  EXPECT_NE(refusal.find("1881"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(damage.fault), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("Redo0.log"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("--discard-redo"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("automatically reset"), std::string::npos) << refusal;
  EXPECT_NE(StatusOf("TrelunStorage").state, platform::ServiceState::kRunning);
  EXPECT_TRUE(DataFiles(home_ + "Data/") == data_before) << "a refused start changed a data file";
  if (damage.name != std::string("removed")) {
    for (const fs::path& group : groups) EXPECT_TRUE(fs::exists(group)) << group;
  }

  // Refused again: the refusal changed nothing that would let a second try
  // pass.
  started = Config("start");
  EXPECT_NE(started.exit_code, 0) << started.output;

  started = Config("start --discard-redo");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  EXPECT_NE(started.output.find("committed changes it held that were not yet "
                                "written to the data files are lost"),
            std::string::npos)
      << started.output;
  const std::string log = FilesText(LogFolder(), "TrelunStorage");
  EXPECT_NE(log.find("As the operator asked (--discard-redo)"), std::string::npos) << log;
  EXPECT_NE(log.find(damage.discarded), std::string::npos) << log;
  client = ConnectWhenTablesAnswer("d", "SELECT COUNT(*) FROM t");
  ASSERT_NE(client, nullptr);
  // The data files may hold index blocks linking to blocks that were only
  // in the log given up: that start checks every index as after an
  // unclean stop, once.
  const std::string server_log = FilesText(LogFolder(), "TrelunService");
  EXPECT_NE(server_log.find("After an unclean stop"), std::string::npos) << server_log;
  EXPECT_FALSE(fs::exists(redo + "redo-log-discarded"));
  EXPECT_EQ(Execute(client, "INSERT INTO t VALUES (" + std::to_string(kCommittedRows + 1) + ", 'after')"), 0u)
      << mysql_error(client);
  mysql_close(client);

  // The word held for that start only: a clean stop and a start need none.
  ASSERT_EQ(Config("stop").exit_code, 0);
  started = Config("start");
  EXPECT_EQ(started.exit_code, 0) << started.output;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedRedoStart, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Damages()[info.param].name;
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace trelun::e2e
