// A view's rights at its making, through a real server: its body is
// checked against the creator's rights (a table of the mysql database
// needs SELECT on it, as any other table does), OR REPLACE needs DROP, and
// DEFINER names another account than the creator's only with SUPER.
#include <gtest/gtest.h>

#include <string>

#include "tests/hostile_logins/shared_instance.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kSelectDenied = 1142;
constexpr unsigned kNeedsSuper = 1227;
constexpr unsigned kDatabaseDenied = 1044;

class ViewRights : public SharedInstanceTest {
 protected:
  static void SetUpTestSuite() { StartShared(""); }
};

TEST_F(ViewRights, TheBodyIsCheckedAgainstTheCreatorsRights) {
  Root("CREATE DATABASE vr_own");
  Root("CREATE DATABASE vr_secret");
  Root("CREATE TABLE vr_own.t (a INT)");
  Root("INSERT INTO vr_own.t VALUES (1)");
  Root("CREATE TABLE vr_secret.s (a INT)");
  Root("INSERT INTO vr_secret.s VALUES (42)");
  Root("CREATE USER 'viewer'@'%' IDENTIFIED BY 'pw'");
  Root("GRANT SELECT, CREATE VIEW, SHOW VIEW ON vr_own.* TO 'viewer'@'%'");
  Root("CREATE VIEW vr_own.roots AS SELECT a FROM vr_own.t");
  Session viewer;
  ASSERT_TRUE(viewer.Open(MySqlPort(), "viewer", "pw")) << viewer.message();
  const struct {
    const char* statement;
    unsigned error;  // 0: made
  } kCases[] = {
      {"CREATE VIEW vr_own.accounts AS SELECT user, authentication_string FROM mysql.user", kSelectDenied},
      {"CREATE VIEW vr_own.secrets AS SELECT a FROM vr_secret.s", kSelectDenied},
      {"CREATE VIEW vr_own.joined AS SELECT t.a FROM vr_own.t JOIN vr_secret.s", kSelectDenied},
      {"CREATE VIEW vr_own.nested AS SELECT a FROM vr_own.t WHERE a IN (SELECT a FROM vr_secret.s)", kSelectDenied},
      {"CREATE DEFINER = 'root'@'localhost' VIEW vr_own.as_root AS SELECT a FROM vr_own.t", kNeedsSuper},
      {"CREATE DEFINER = 'viewer'@'localhost' VIEW vr_own.as_other AS SELECT a FROM vr_own.t", kNeedsSuper},
      {"CREATE OR REPLACE VIEW vr_own.roots AS SELECT 666 AS a", kDatabaseDenied},  // no DROP on the database
      {"CREATE VIEW vr_own.mine AS SELECT a FROM vr_own.t", 0},
      {"CREATE DEFINER = CURRENT_USER SQL SECURITY INVOKER VIEW vr_own.mine2 AS SELECT a FROM vr_own.t", 0},
      {"CREATE DEFINER = 'viewer'@'%' VIEW vr_own.mine3 AS SELECT a FROM vr_own.t", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(viewer.Run(c.statement), c.error == 0) << viewer.message();
    if (c.error != 0) EXPECT_EQ(viewer.error(), c.error) << viewer.message();
  }
  EXPECT_EQ(viewer.Value("SELECT a FROM vr_own.mine"), "1") << viewer.message();
  EXPECT_EQ(viewer.Value("SELECT a FROM vr_own.roots"), "1") << viewer.message();
  EXPECT_EQ(viewer.Rows("SELECT * FROM vr_own.accounts"), -1);
  // With SELECT on the mysql database the same view is made.
  Root("GRANT SELECT ON mysql.* TO 'viewer'@'%'");
  Session granted;
  ASSERT_TRUE(granted.Open(MySqlPort(), "viewer", "pw")) << granted.message();
  EXPECT_TRUE(granted.Run("CREATE VIEW vr_own.accounts AS SELECT user FROM mysql.user")) << granted.message();
}

}  // namespace
}  // namespace trelun::e2e
