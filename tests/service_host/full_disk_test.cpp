// A cached table whose file lies on a file system too small for it (a
// tmpfs of fixed size the test mounts inside the instance folder): inserts
// that find no room answer MySQL's 1114 "table is full" (SQLSTATE HY000)
// with the server's own message; the failed growth of the file gives back
// what it took, so the disk keeps its room; a file that cannot be made
// says so; and after a restart every row acknowledged is there.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kRowsPerInsert = 500;
constexpr int kMostInserts = 400;  // far more than the file system holds

class FullDisk : public ClientStatements {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    small_ = home_ + "Data/Trelun/small";
    if (std::system(("mkdir -p " + small_ + " && mount -t tmpfs -o size=56M tmpfs " + small_ + " 2>/dev/null")
                        .c_str()) != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    mounted_ = true;
    for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'small/rows.dbf' TABLESPACE 'Tables' 16M",
                                  "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                                  "CREATE DATABASE shop", "USE shop",
                                  "CREATE TABLE t (id INT PRIMARY KEY, pad VARCHAR(400))"}) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
  }
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    (void)Config("stop");
    if (mounted_) {
      EXPECT_EQ(std::system(("umount -l " + small_).c_str()), 0);
    }
    ServiceInstance::TearDown();
  }

  // Inserts rows from `first` on until the first refusal; the rows inserted.
  int FillFrom(int first, ClientReply* refusal) {
    const std::string pad(380, 'p');
    int inserted = 0;
    for (int n = 0; n < kMostInserts; ++n) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int i = 0; i < kRowsPerInsert; ++i) {
        insert += (i > 0 ? ",(" : "(") + std::to_string(first + inserted + i) + ",'" + pad + "')";
      }
      *refusal = Run(insert);
      if (refusal->error != 0) return inserted;
      inserted += kRowsPerInsert;
    }
    return inserted;
  }
  uint64_t FreeBytes() const {
    struct statvfs facts {};
    return statvfs(small_.c_str(), &facts) == 0 ? static_cast<uint64_t>(facts.f_bavail) * facts.f_frsize : 0;
  }

  std::string small_;
  bool mounted_ = false;
};

TEST_F(FullDisk, InsertsAreRefusedAsATableFullAndTheDiskKeepsItsRoom) {
  ClientReply refusal;
  const int rows = FillFrom(0, &refusal);
  ASSERT_GT(rows, 0);
  EXPECT_EQ(refusal.error, 1114u) << refusal.message;
  EXPECT_EQ(std::string(mysql_sqlstate(client_)), "HY000");
  EXPECT_EQ(refusal.message.rfind("Trelun error:1000, description:", 0), 0u) << refusal.message;
  // The growth that failed took nothing: the room it could not fill is free.
  EXPECT_GT(FreeBytes(), 4u << 20);
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(rows));

  // A file the disk cannot hold is refused for what happened.
  const ClientReply added = Run("ALTER SYSTEM ADD TABLEFILE 'small/more.dbf' TABLESPACE 'More' 64M");
  EXPECT_NE(added.error, 0u);
  EXPECT_EQ(added.message.find("already exist"), std::string::npos) << added.message;
  EXPECT_NE(added.message.find("Failed to create the data file"), std::string::npos) << added.message;

  // Every acknowledged row survives a restart.
  ASSERT_NO_FATAL_FAILURE(Restart());
  ASSERT_EQ(Run("USE shop").error, 0u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(rows));
}

}  // namespace
}  // namespace trelun::e2e
