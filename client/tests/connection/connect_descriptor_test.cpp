#include "client/connection/connect_descriptor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/connection/native_connection.h"
#include "core/common/result_codes.h"
#include "platform/paths.h"
#include "platform/tests/support/reserved_port.h"

namespace trelun::client {
namespace {

std::string Entry(const std::string& name, const std::string& database, const std::string& tail,
                  const std::string& port_group = "(PORT = 8000)", const std::string& comment = "") {
  return name + " =\n  (DESCRIPTION =\n    (ADDRESS_LIST =\n" +
         "      (ADDRESS = (PROTOCOL = TCP)(HOST = 192.0.2.10)" + port_group + "(WriteLog = FALSE))" + comment + "\n" +
         "      (ADDRESS = (PROTOCOL = TCP)(HOST = 192.0.2.11)(PORT = 8001)(WriteLog = TRUE))\n    )\n" +
         "    (CONNECT_DATA =\n      (DATABASENAME = " + database + ")\n    )\n" + tail + "  )\n";
}

struct DescriptorCase {
  const char* label;
  std::string text;
  const char* wanted;
  bool found;
  std::string database;
  int32_t direct_connect;
};

TEST(ConnectDescriptor, FindsEntriesAsTheFileDescribesThem) {
  const std::string long_name(40, 'd');
  const DescriptorCase cases[] = {
      {"name in other case", Entry("SALES", "sales", "    (DIRECTCONNECT = TRUE)\n"), "Sales", true, "sales", 1},
      {"no DIRECTCONNECT group", Entry("a", "db", ""), "a", true, "db", 0},
      {"DIRECTCONNECT t", Entry("a", "db", "(DIRECTCONNECT = t)\n"), "a", true, "db", 1},
      {"DIRECTCONNECT TRUEX", Entry("a", "db", "(DIRECTCONNECT = TRUEX)\n"), "a", true, "db", 0},
      {"DIRECTCONNECT FALSE", Entry("a", "db", "(DIRECTCONNECT = FALSE)\n"), "a", true, "db", 0},
      {"comment after a group", Entry("a", "db", "", "(PORT = 8000)", " # main server ("), "a", true, "db", 0},
      {"40-character database name", Entry("a", long_name, ""), "a", true, std::string(31, 'd'), 0},
      {"second entry", Entry("a", "one", "") + Entry("b", "two", "(DIRECTCONNECT = tr)"), "b", true, "two", 1},
      {"first of two equal names", Entry("a", "one", "") + Entry("A", "two", ""), "a", true, "one", 0},
      {"missing entry", Entry("a", "one", ""), "b", false, "", 0},
      {"malformed earlier entry", "a = (DESCRIPTION = (ADDRESS_LIST = ))\n" + Entry("b", "two", ""), "b", false, "", 0},
      {"character outside a word", Entry("a", "on$e", ""), "a", false, "", 0},
      {"keyword at the end of its line", "a = (DESCRIPTION\n" + Entry("b", "x", "").substr(16), "a", false, "", 0},
      {"word after the DIRECTCONNECT value", Entry("a", "db", "(DIRECTCONNECT = t) extra\n"), "a", false, "", 0},
      {"host longer than its field", Entry("a", "db", "", "(PORT = " + std::string(260, '8') + ")"), "a", false, "",
       0},
      {"port of 259 characters", Entry("a", "db", "", "(PORT = " + std::string(259, '8') + ")"), "a", true, "db", 0},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.label);
    DescriptorEntry entry;
    ASSERT_EQ(ParseConnectDescriptor(c.text, c.wanted, &entry), c.found);
    if (!c.found) continue;
    EXPECT_EQ(entry.database_name, c.database);
    EXPECT_EQ(entry.direct_connect, c.direct_connect);
  }
}

TEST(ConnectDescriptor, KeepsEveryAddressRecordInFileOrder) {
  DescriptorEntry entry;
  ASSERT_TRUE(ParseConnectDescriptor(Entry("main", "sales", ""), "main", &entry));
  ASSERT_EQ(entry.addresses.size(), 2u);
  EXPECT_EQ(entry.addresses[0].protocol, "TCP");
  EXPECT_EQ(entry.addresses[0].host, "192.0.2.10");
  EXPECT_EQ(entry.addresses[0].port, "8000");
  EXPECT_EQ(entry.addresses[0].write_log, "FALSE");
  EXPECT_EQ(entry.addresses[1].host, "192.0.2.11");
  EXPECT_EQ(entry.addresses[1].port, "8001");
  EXPECT_EQ(entry.addresses[1].write_log, "TRUE");
}

TEST(ConnectDescriptor, AllOnOneLineReadsTheSame) {
  std::string text = Entry("one", "db", "(DIRECTCONNECT = TRUE)");
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  DescriptorEntry entry;
  ASSERT_TRUE(ParseConnectDescriptor(text, "ONE", &entry));
  EXPECT_EQ(entry.direct_connect, 1);
  EXPECT_EQ(entry.addresses.size(), 2u);
}

class DescriptorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::ProgramFolder();
    std::filesystem::remove(folder_ + "Config/Trelun.ini");
    std::filesystem::remove(folder_ + "Trelun.ini");
  }
  void TearDown() override { SetUp(); }
  void Write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(folder_ + relative).parent_path());
    std::ofstream(folder_ + relative) << text;
  }
  std::string folder_;
};

TEST_F(DescriptorFiles, ConfigFileComesBeforeTheSideFile) {
  DescriptorEntry entry;
  EXPECT_EQ(FindConnectDescriptor("a", &entry), kParseServerFailed);
  Write("Trelun.ini", Entry("a", "side", ""));
  ASSERT_EQ(FindConnectDescriptor("a", &entry), kOk);
  EXPECT_EQ(entry.database_name, "side");
  Write("Config/Trelun.ini", Entry("a", "config", ""));
  ASSERT_EQ(FindConnectDescriptor("a", &entry), kOk);
  EXPECT_EQ(entry.database_name, "config");
  // The config file is the one read: an entry only the side file has is missing.
  Write("Trelun.ini", Entry("b", "side", ""));
  EXPECT_EQ(FindConnectDescriptor("b", &entry), kServerNotFound);
}

TEST_F(DescriptorFiles, OpenByNameTriesEveryAddressAndTakesItsOptions) {
  auto closed = [] { return platform::testing::ReservePort(); };
  std::string text = "Nowhere = (DESCRIPTION = (ADDRESS_LIST =\n";
  for (const char* host : {"127.0.0.1", "db.example", "127.0.0.1"}) {
    text += "(ADDRESS = (PROTOCOL = TCP)(HOST = " + std::string(host) + ")(PORT = " + std::to_string(closed()) +
            ")(WriteLog = TrueEnough))\n";
  }
  text += ")(CONNECT_DATA = (DATABASENAME = x))(DIRECTCONNECT = TRUE))\n";
  Write("Config/Trelun.ini", text);
  NativeConnection connection;
  EXPECT_EQ(connection.Open("nowhere", "u", "p"), 1);  // every record failed
  EXPECT_TRUE(connection.write_log());
  EXPECT_EQ(connection.Open("missing", "u", "p"), kServerNotFound);
}

}  // namespace
}  // namespace trelun::client
