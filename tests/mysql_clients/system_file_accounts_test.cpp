// The accounts of a new instance's system file, loaded into the user table
// and served by the MySQL listener: the stock client and the client
// library log in as root with the password the instance tool gave, and an
// account made with CREATE USER's operations logs in at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/mysql_clients/client_connection.h"
#include "tests/mysql_clients/stand_in_server.h"

namespace trelun::e2e {
namespace {

namespace fs = std::filesystem;

int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NewInstanceAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trelun-accounts-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern + "/";
    ASSERT_EQ(Shell(std::string(TRELUN_BIN_DIR) + "/trelun-config create " + home_ +
                  " --name Trelun --preset single --system-size 4 --cache-size 32 --table-size 16 --index-size 16"
                  " --mysql-port 3999 --yes"),
              0);
    std::ifstream(home_ + "root-password") >> root_password_;
    ASSERT_FALSE(root_password_.empty());
    system_file_ = home_ + "Data/Trelun/System.dbf";
    ASSERT_TRUE(fs::exists(system_file_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  std::string home_;
  std::string root_password_;
  std::string system_file_;
};

TEST_F(NewInstanceAccounts, RootAndACreatedAccountLogIn) {
  StandInServer server({"--system-file", system_file_, "--create-user", "ann:Ann-s3cret-password-of-30ch"});
  ASSERT_NE(server.port(), 0);
  Connection root;
  EXPECT_TRUE(root.Open("127.0.0.1", server.port(), root_password_.c_str())) << mysql_error(root.get());
  Connection wrong;
  EXPECT_FALSE(wrong.Open("127.0.0.1", server.port(), (root_password_ + "x").c_str()));
  Connection ann;
  EXPECT_TRUE(ann.Open("127.0.0.1", server.port(), "Ann-s3cret-password-of-30ch", "ann")) << mysql_error(ann.get());
  // Sharing the first 24 bytes is not enough.
  Connection prefix;
  EXPECT_FALSE(prefix.Open("127.0.0.1", server.port(), "Ann-s3cret-password-of-XXXX", "ann"));
  // The stock client.
  EXPECT_EQ(Shell(Cli("mariadb", server.port(), "-uroot -p" + root_password_ + " -e quit")), 0);
  EXPECT_NE(Shell(Cli("mariadb", server.port(), "-uroot -pwrong-password -e 'quit'")), 0);
}

}  // namespace
}  // namespace trelun::e2e
