// The user table from the new instance's root to the account and grant
// statements: the stored records byte for byte, the checks, and failures
// that leave nothing half done.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/digest/sha1_digest.h"
#include "core/text/password_scramble.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/tests/support/user_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr uint16_t kInstance = 0x5A17;  // the new-instance file's instance number

std::string Hex(const void* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = static_cast<const uint8_t*>(bytes)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The record CREATE USER is expected to store, before the options.
StoredUserRecord Expected(const StoredUserRecord& stored, std::string_view name, std::string_view host) {
  StoredUserRecord r{};
  r.user_number = stored.user_number;
  r.password_changed = stored.password_changed;  // checked on its own
  r.enabled = 1;
  CopyField(r.name, name);
  CopyField(r.host, host);
  return r;
}

void ExpectSameRecord(const StoredUserRecord& expected, const StoredUserRecord& stored) {
  EXPECT_EQ(Hex(&expected, sizeof expected), Hex(&stored, sizeof stored));
}

void WithPassword(StoredUserRecord* r, std::string_view text) {
  ASSERT_EQ(ScramblePassword(text.data(), text.size(), kInstance, r->scrambled), kOk);
  DoubleSha1(text.data(), text.size(), r->native_hash);
  r->hash_length = 20;
  r->password_form = 2;
}

using UserTable_ = UserTableFixture;

TEST_F(UserTable_, TheNewInstancesRootOpensWithItsPasswordOnly) {
  EXPECT_TRUE(table_.CheckUserPassword(root_, kRootPassword));
  EXPECT_FALSE(table_.CheckUserPassword(root_, "Fixed-Root-Pass-2"));
  EXPECT_FALSE(table_.CheckUserPassword(root_, ""));
  const StoredUserRecord root = UserRecord("root", "localhost");
  EXPECT_EQ(root.global_privileges, 0x3fffffffu);
  int32_t out = -1;
  EXPECT_TRUE(table_.CheckUserPrivilege(root_, kPrivilegeSuper, &out));
  EXPECT_EQ(out, 0);
  EXPECT_EQ(table_.PrivilegesOf(root_), 0x3fffffffu);
}

TEST_F(UserTable_, PasswordsSharingTheirFirst24BytesDoNotOpenEachOther) {
  const std::string a = "abcdefghijklmnopqrstuvwxA23456";
  const std::string b = "abcdefghijklmnopqrstuvwxB23456";
  ASSERT_EQ(a.size(), 30u);
  ASSERT_EQ(CreateUser("ann", a), kOk);
  ASSERT_EQ(CreateUser("bea", b), kOk);
  EXPECT_TRUE(table_.CheckUserPassword(IdOf("ann"), a));
  EXPECT_FALSE(table_.CheckUserPassword(IdOf("ann"), b));
  EXPECT_TRUE(table_.CheckUserPassword(IdOf("bea"), b));
  EXPECT_FALSE(table_.CheckUserPassword(IdOf("bea"), a));
  // The login's hash is of the whole text too.
  unsigned char hash[kSha1DigestSize];
  DoubleSha1(a.data(), a.size(), hash);
  EXPECT_EQ(Hex(UserRecord("ann").native_hash, 20), Hex(hash, 20));
}

TEST_F(UserTable_, HashOnlyAndPasswordlessAccounts) {
  AccountSpec hashed = UserSpec("hashed");
  hashed.password_form = kPasswordFormHash;
  DoubleSha1("s3cret", 6, hashed.native_hash);
  hashed.hash_length = 20;
  ASSERT_EQ(Create(hashed), kOk);
  ASSERT_EQ(CreateUser("open"), kOk);
  EXPECT_TRUE(table_.CheckUserPassword(IdOf("hashed"), "s3cret"));
  EXPECT_FALSE(table_.CheckUserPassword(IdOf("hashed"), ""));
  EXPECT_TRUE(table_.CheckUserPassword(IdOf("open"), ""));
  EXPECT_FALSE(table_.CheckUserPassword(IdOf("open"), "x"));
  EXPECT_FALSE(table_.CheckUserPassword(0x7FFFFFFF, ""));
}

TEST_F(UserTable_, CreateUserRecordsByteForByte) {
  const uint32_t before = UserRecord("root", "localhost").password_changed;
  ASSERT_EQ(CreateUser("ann", "pw-of-ann"), kOk);
  const StoredUserRecord ann = UserRecord("ann");
  StoredUserRecord expected = Expected(ann, "ann", "%");
  WithPassword(&expected, "pw-of-ann");
  ExpectSameRecord(expected, ann);
  EXPECT_GE(ann.password_changed, before);

  ASSERT_EQ(CreateRole("r"), kOk);
  const StoredUserRecord role = UserRecord("r");
  StoredUserRecord role_expected = Expected(role, "r", "");
  role_expected.enabled = 0;
  role_expected.expire_policy = 1;
  role_expected.account_kind = 1;
  ExpectSameRecord(role_expected, role);
  // An empty stored host matches any host.
  EXPECT_EQ(IdOf("r", "somewhere"), IdOf("r"));
}

TEST_F(UserTable_, ExistingAccountsInCreate) {
  ASSERT_EQ(CreateUser("bob"), kOk);
  const auto users = Records(system_kind::kUsers);
  const int64_t stamp = KindStamp(system_kind::kUsers);
  int32_t deferred = 0;
  EXPECT_EQ(Create(UserSpec("Bob"), &deferred), kOk);
  EXPECT_EQ(deferred, kUserNameExists);
  AccountSpec again = UserSpec("BOB");
  again.if_exists = 1;
  EXPECT_EQ(Create(again, &deferred), kOk);
  EXPECT_EQ(deferred, 0);
  EXPECT_EQ(Records(system_kind::kUsers), users);
  EXPECT_EQ(KindStamp(system_kind::kUsers), stamp);
  // The same name at another host is another account.
  EXPECT_EQ(CreateUser("bob", "", "localhost"), kOk);
  EXPECT_NE(IdOf("bob", "localhost"), IdOf("bob"));
}

TEST_F(UserTable_, DropUserAndDropRoleByKind) {
  ASSERT_EQ(CreateRole("r"), kOk);
  EXPECT_EQ(Drop("r", kAccountKindUser), kBlockDataLocationIncorrect);
  EXPECT_NE(IdOf("r"), 0u);
  EXPECT_EQ(Drop("r", kAccountKindRole), kOk);
  EXPECT_EQ(IdOf("r"), 0u);
  AccountStatement st = Statement();
  EXPECT_EQ(table_.DropUser(st, "r", "", false, kAccountKindRole), kDropUserFailed);
  EXPECT_EQ(st.message, "'r'@'%'");
  EXPECT_EQ(table_.DropUser(st, "r", "", true, kAccountKindRole), kOk);
  // No host named means '%': root@localhost stays.
  EXPECT_EQ(Drop("root"), kDropUserFailed);
  EXPECT_NE(IdOf("root", "localhost"), 0u);
}

TEST_F(UserTable_, AlterUserOptions) {
  ASSERT_EQ(CreateUser("ann", "first"), kOk);
  struct Case {
    AccountOption option;
    uint8_t policy;
  };
  for (const Case& c : {Case{AccountOption::kExpireInterval, 3}, Case{AccountOption::kExpireDefault, 2},
                        Case{AccountOption::kExpireNever, 0}, Case{AccountOption::kPasswordExpire, 1}}) {
    AccountSpec spec = UserSpec("ann");
    spec.account_option = static_cast<uint8_t>(c.option);
    spec.lifetime_days = 30;
    AccountStatement st = Statement();
    ASSERT_EQ(table_.AlterUserChangeExpire(st, spec), kOk);
    const StoredUserRecord r = UserRecord("ann");
    EXPECT_EQ(r.expire_policy, c.policy) << int(c.option);
    if (c.option == AccountOption::kExpireInterval) {
      EXPECT_EQ(r.lifetime_days, 30);
    }
  }
  // REQUIRE and limits, then an ALTER without them keeps them.
  AccountSpec limits = UserSpec("ann");
  limits.require_ssl = 1;
  limits.max_user_connections = 5;
  limits.max_connections_per_hour = 100;
  AccountStatement st = Statement();
  ASSERT_EQ(table_.AlterUserChangeExpire(st, limits), kOk);
  const StoredUserRecord set = UserRecord("ann");
  AccountSpec password = UserSpec("ann", "", arena_.Text("second"));
  ASSERT_EQ(table_.AlterUserChangePassword(st, password), kOk);
  StoredUserRecord expected = set;
  WithPassword(&expected, "second");
  expected.password_changed = UserRecord("ann").password_changed;
  ExpectSameRecord(expected, UserRecord("ann"));
  EXPECT_EQ(UserRecord("ann").require_ssl, 1);
  EXPECT_EQ(UserRecord("ann").max_user_connections, 5);
  EXPECT_EQ(UserRecord("ann").max_connections_per_hour, 100);
  EXPECT_TRUE(table_.CheckUserPassword(IdOf("ann"), "second"));
  EXPECT_FALSE(table_.CheckUserPassword(IdOf("ann"), "first"));
  // A hash given as such clears the verifier: the old text no longer opens.
  AccountSpec hashed = UserSpec("ann");
  hashed.password_form = kPasswordFormHash;
  DoubleSha1("third", 5, hashed.native_hash);
  hashed.hash_length = 20;
  ASSERT_EQ(table_.AlterUserChangePassword(st, hashed), kOk);
  EXPECT_FALSE(table_.CheckUserPassword(IdOf("ann"), "second"));
  EXPECT_TRUE(table_.CheckUserPassword(IdOf("ann"), "third"));
  // Lock, unlock; IF EXISTS of a missing account.
  ASSERT_EQ(table_.AlterUserDisable(st, UserSpec("ann")), kOk);
  EXPECT_EQ(UserRecord("ann").enabled, 0);
  ASSERT_EQ(table_.AlterUserEnable(st, UserSpec("ann")), kOk);
  EXPECT_EQ(UserRecord("ann").enabled, 1);
  AccountSpec missing = UserSpec("nobody");
  EXPECT_EQ(table_.AlterUserChangeExpire(st, missing), kNoMatchingUserRow);
  missing.if_exists = 1;
  EXPECT_EQ(table_.AlterUserChangeExpire(st, missing), kOk);
}

TEST_F(UserTable_, RenameUser) {
  ASSERT_EQ(CreateUser("ann", "pw"), kOk);
  ASSERT_EQ(CreateUser("bea"), kOk);
  const uint32_t id = IdOf("ann");
  AccountStatement st = Statement();
  EXPECT_EQ(table_.RenameUser(st, "ann", "", "BEA", ""), kUserNameExists);
  EXPECT_EQ(table_.RenameUser(st, "nobody", "", "cid", ""), kNoMatchingUserRow);
  ASSERT_EQ(table_.RenameUser(st, "ann", "", "cid", "localhost"), kOk);
  EXPECT_EQ(IdOf("cid", "localhost"), id);
  EXPECT_EQ(IdOf("ann"), 0u);
  EXPECT_EQ(std::string(UserRecord("cid", "localhost").name), "cid");
  EXPECT_TRUE(table_.CheckUserPassword(id, "pw"));
}

TEST_F(UserTable_, GrantPasswordPart) {
  ASSERT_EQ(CreateUser("ann", "old"), kOk);
  GrantUserSpec spec = Grantee("ann");
  spec.password_text = arena_.Text("new one");
  AccountStatement st = Statement();
  ASSERT_EQ(table_.GrantUserChangePassword(st, spec), kOk);
  EXPECT_TRUE(table_.CheckUserPassword(IdOf("ann"), "new one"));
  EXPECT_FALSE(table_.CheckUserPassword(IdOf("ann"), "old"));
  EXPECT_EQ(table_.GrantUserChangePassword(st, Grantee("nobody")), kNoMatchingUserRow);
}

}  // namespace
}  // namespace trelun::testing
