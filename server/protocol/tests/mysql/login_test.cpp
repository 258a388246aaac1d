/*
 * Runs MySQL logins against account stores held in memory and checks the result code together with
 * what the login leaves in the session part. A test describes a client as an Attempt; Run turns it
 * into credentials, a challenge and an environment, calls Login and leaves the outcome in part_.
 * The store, the failed password gate and the environment live as long as the fixture, so
 * connections, failures and settings carry over from one attempt to the next within a test. Time
 * is passed in as plain values, so nothing here waits.
 */
#include "server/protocol/mysql/login.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/net/connection_limits.h"
#include "platform/clock.h"
#include "server/protocol/mysql/handshake.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/response_packets.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun::mysql {
namespace {

constexpr char kChallenge[kChallengeSize + 1] = "0123456789abcdefghij";
constexpr uint32_t kDay = 86400;
constexpr uint32_t kToday = 3000 * kDay;  // login seconds of "now"
// The same "now" in file time ticks. The product is far beyond 32 bits, so kToday is widened
// before the multiplication.
const uint64_t kNowFileTime = kConnectionEpochFileTime + uint64_t{kToday} * platform::kFileTimeTicksPerSecond;

// The defaults describe a login that succeeds for the account from Root(), so a test states just
// what differs and Try({}) is the plain good case.
struct Attempt {
  std::string user = "root";
  std::string password = "pw";
  // False means that the client sent no auth part at all, which is not the same as an empty
  // password sent as zero bytes.
  bool has_auth = true;
  // Empty means that the client asks for no database; Run derives has_database from it.
  std::string database;
  std::string address = "10.0.0.9";
  std::string host_name;
  // Milliseconds for the failed password gate. Password ages are measured with kNowFileTime
  // instead, which stays the same in all attempts.
  uint64_t now_ms = 1000;
};

LoginEnvironment DefaultEnvironment() {
  LoginEnvironment environment;
  environment.default_database = "Trelun";
  return environment;
}

Attempt From(const char* address, uint64_t now_ms, const char* password = "pw", const char* user = "root") {
  Attempt attempt;
  attempt.address = address;
  attempt.now_ms = now_ms;
  attempt.password = password;
  attempt.user = user;
  return attempt;
}

// GoogleTest builds a new fixture for each test, so accounts, failed passwords and changed
// settings do not leak between tests. The store starts with two databases and no account.
class LoginTest : public ::testing::Test {
 protected:
  LoginTest() {
    store_.AddDatabase("Trelun");
    store_.AddDatabase("sales");
  }

  uint32_t Add(const MemoryAccountStore::AccountSpec& spec) { return store_.AddAccount(spec); }
  // The host is left at the spec's default, which the binding test sees as "%", so this account
  // matches a client from any address.
  static MemoryAccountStore::AccountSpec Root() {
    MemoryAccountStore::AccountSpec spec;
    spec.name = "root";
    spec.password = "pw";
    return spec;
  }

  // Sets the store on each call, because the environment does not point at store_ until the first
  // Try.
  int32_t Try(const Attempt& attempt) {
    environment_.store = &store_;
    return Run(attempt);
  }

  int32_t Run(const Attempt& attempt) {
    // A fresh part keeps the user, database or error text of an earlier attempt from passing for
    // the result of this one. The connection taken in the store by an earlier login is not undone
    // by this; ReleaseConnection does that.
    part_ = MySqlLoginPart{};
    std::memcpy(part_.challenge, kChallenge, kChallengeSize);
    part_.capabilities = kClientMultiStatements;
    // The client address is an input of the login: host patterns, the gate and the access denied
    // text all depend on it.
    EXPECT_TRUE(ClientAddressFromText(attempt.address.c_str(), &part_.client));
    std::snprintf(part_.host_name, sizeof part_.host_name, "%s", attempt.host_name.c_str());
    // Computed with the same challenge that was just put into part_; with another one even the
    // right password would fail. For an empty password the vector is empty.
    const std::vector<uint8_t> auth = ScrambleNativePassword(attempt.password, kChallenge);
    ClientCredentials request;
    request.has_user = true;
    request.user = attempt.user;
    request.has_auth = attempt.has_auth;
    request.auth = auth;
    request.has_database = !attempt.database.empty();
    request.database = attempt.database;
    // The gate is the fixture's own even when the store is another one, so failures add up across
    // stores.
    environment_.gate = &gate_;
    environment_.now_ms = attempt.now_ms;
    environment_.now_file_time = kNowFileTime;
    return Login(request, environment_, &part_);
  }

  // One login of root from 10.0.0.9 against another store.
  int32_t TryOn(AccountStore& store, const std::string& password) {
    Attempt attempt;
    attempt.password = password;
    // The other store is usually a local of the caller. Putting the old pointer back keeps the
    // environment from pointing at a store that is gone.
    AccountStore* own = environment_.store;
    environment_.store = &store;
    const int32_t result = Run(attempt);
    environment_.store = own;
    return result;
  }

  MemoryAccountStore store_;
  // Three failed passwords are tolerated for one user from one address; the gate test goes past
  // that.
  FailedPasswordGate gate_{3};
  LoginEnvironment environment_ = DefaultEnvironment();
  MySqlLoginPart part_;
};

// Disabled and expired are told just to a client that knows the password: "px" on a disabled
// account gives the plain refusal, "pw" gives kUserDisabled. A lock, a required SSL, another auth
// method or a host that does not match answer access denied even to the right password.
TEST_F(LoginTest, OnlyTheRightPasswordLearnsTheAccountsState) {
  struct Case {
    const char* name;
    MemoryAccountStore::AccountSpec account;
    std::string password;
    int32_t expected;
  };
  MemoryAccountStore::AccountSpec disabled = Root();
  disabled.enabled = false;
  MemoryAccountStore::AccountSpec expired = Root();
  expired.password_state = PasswordState::kExpired;
  MemoryAccountStore::AccountSpec ssl = Root();
  ssl.ssl_required = true;
  MemoryAccountStore::AccountSpec sha2 = Root();
  sha2.auth_method = kAuthCachingSha2;
  MemoryAccountStore::AccountSpec locked = Root();
  locked.locked = true;
  MemoryAccountStore::AccountSpec elsewhere = Root();
  elsewhere.host = "192.168.%";
  const Case cases[] = {
      {"plain, right", Root(), "pw", kOk},
      {"plain, wrong", Root(), "px", kAccessDeniedForUser},
      {"disabled, wrong", disabled, "px", kAccessDeniedForUser},
      {"disabled, right", disabled, "pw", kUserDisabled},
      {"expired, wrong", expired, "px", kAccessDeniedForUser},
      {"expired, right", expired, "pw", kUserPasswordExpired},
      {"ssl required, right", ssl, "pw", kAccessDeniedForUser},
      {"other method, right", sha2, "pw", kAccessDeniedForUser},
      {"locked, right", locked, "pw", kAccessDeniedForUser},
      {"other host, right", elsewhere, "pw", kAccessDeniedForUser},
  };
  // The rows share user, address, time and gate. Three wrong passwords come before "expired,
  // right", so further ones placed above it could trip the gate and change its answer.
  for (const Case& c : cases) {
    MemoryAccountStore fresh;
    fresh.AddDatabase("Trelun");
    (void)fresh.AddAccount(c.account);
    EXPECT_EQ(TryOn(fresh, c.password), c.expected) << c.name;
    // The session must be marked as logged in exactly when the result is kOk, whatever the reason
    // of a refusal.
    EXPECT_EQ(part_.logged_in != 0, c.expected == kOk) << c.name;
  }
  // Every refusal before the password reaches the client as access denied.
  EXPECT_EQ(MySqlErrorOf(kAccessDeniedForUser).number, 1045);
  EXPECT_STREQ(MySqlErrorOf(kAccessDeniedForUserHost).sqlstate, "28000");
  // Not an outcome of the logins above, but a further sample of the same mapping from result code
  // to error number and SQL state.
  EXPECT_EQ(MySqlErrorOf(kDataTooLongForColumn).number, 1406);
  EXPECT_STREQ(MySqlErrorOf(kDataTooLongForColumn).sqlstate, "22001");
}

TEST_F(LoginTest, BindsTheSessionAndChoosesItsDatabase) {
  const uint32_t id = Add(Root());
  ASSERT_EQ(Try({}), kOk);
  EXPECT_EQ(part_.user_id, id);
  EXPECT_STREQ(part_.user_name, "root");
  EXPECT_STREQ(part_.account_host, "%");
  EXPECT_STREQ(part_.database, "Trelun");  // the default database
  // Run sets kClientMultiStatements in the capabilities, and the login turns that into this option
  // value.
  EXPECT_EQ(part_.multi_statement_option, 0);
  // A successful login holds a connection of the account in the store until it is given back here.
  store_.ReleaseConnection(id);

  Attempt sales;
  sales.database = "sales";
  ASSERT_EQ(Try(sales), kOk);
  EXPECT_STREQ(part_.database, "sales");
  store_.ReleaseConnection(id);

  Attempt nodb;
  nodb.database = "nodb";
  // The password is right, but a database the client names itself must exist. The login fails as a
  // whole, so there is no connection to release afterwards.
  EXPECT_EQ(Try(nodb), kUnknownDatabaseOnUse);
  EXPECT_STREQ(part_.error_argument, "nodb");
  EXPECT_EQ(part_.logged_in, 0);

  // A default database that does not exist still logs in, without one.
  environment_.default_database = "gone";
  ASSERT_EQ(Try({}), kOk);
  EXPECT_STREQ(part_.database, "");
  store_.ReleaseConnection(id);
}

TEST_F(LoginTest, AccountsWithoutPasswordTakeAnEmptyOrAbsentResponse) {
  MemoryAccountStore::AccountSpec open;
  // Starts from an empty spec and not from Root(), which would bring the password "pw".
  open.name = "guest";
  (void)store_.AddAccount(open);
  Attempt empty = From("10.0.0.9", 1000, "", "guest");
  EXPECT_EQ(Try(empty), kOk);
  Attempt absent = empty;
  absent.has_auth = false;
  EXPECT_EQ(Try(absent), kOk);
  // An account without a password does not accept just anything: a response that is not empty is
  // refused.
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "x", "guest")), kAccessDeniedForUser);
  EXPECT_STREQ(part_.access_denied_detail, "'guest'@'10.0.0.9' (using password: YES)");
  absent.user = "ghost";
  // An unknown user gets the same code as a wrong password. The detail says NO because this
  // attempt, copied from the one without auth, carries no response.
  EXPECT_EQ(Try(absent), kAccessDeniedForUser);
  EXPECT_STREQ(part_.access_denied_detail, "'ghost'@'10.0.0.9' (using password: NO)");
}

TEST_F(LoginTest, TheMostSpecificMatchingHostDecidesAlone) {
  // Two accounts of one name; the client matches both unless said.
  // `wins` is the account whose password, lock and expiry apply (1 or 2),
  // 0 when the login fails before one is bound.
  struct Case {
    const char* name;
    const char* host1;
    const char* host2;
    const char* address;
    const char* host_name;
    const char* password;  // account 1 has "one", account 2 "two"
    bool locked1;
    bool expired1;
    int32_t expected;
    int wins;
  };
  // The rows rank exact names and addresses first, then netmasks, then patterns, with a bare %
  // last; among netmasks and among patterns the longer one wins. With "localhost" and "%" both
  // matching, the password "two" is refused although it is right for "%": the choice is made by
  // host before the password is looked at, and there is no second try with the next account.
  const Case cases[] = {
      {"exact name before %", "localhost", "%", "127.0.0.1", "localhost", "one", false, false, kOk, 1},
      {"exact name: the wider password is refused", "localhost", "%", "127.0.0.1", "localhost", "two", false, false,
       kAccessDeniedForUser, 0},
      {"created later, still more specific", "%", "localhost", "127.0.0.1", "localhost", "two", false, false, kOk, 2},
      {"exact name locked: no way round through %", "localhost", "%", "127.0.0.1", "localhost", "two", true, false,
       kAccessDeniedForUser, 0},
      {"exact name locked, its own password", "localhost", "%", "127.0.0.1", "localhost", "one", true, false,
       kAccessDeniedForUser, 0},
      {"exact name expired: no way round through %", "localhost", "%", "127.0.0.1", "localhost", "two", false, true,
       kAccessDeniedForUser, 0},
      {"exact name expired, its own password", "localhost", "%", "127.0.0.1", "localhost", "one", false, true,
       kUserPasswordExpired, 0},
      {"exact address before a pattern", "10.0.0.%", "10.0.0.9", "10.0.0.9", "", "two", false, false, kOk, 2},
      {"netmask before a pattern", "10.0.%", "10.0.0.0/255.255.255.0", "10.0.0.9", "", "two", false, false, kOk, 2},
      {"longer netmask first", "10.0.0.0/255.0.0.0", "10.0.0.0/255.255.255.0", "10.0.0.9", "", "two", false, false,
       kOk, 2},
      {"longer pattern first", "10.%", "10.0.0.%", "10.0.0.9", "", "two", false, false, kOk, 2},
      {"longer pattern first, other order", "%.example.com", "db.%", "10.0.0.9", "db.example.com", "one", false,
       false, kOk, 1},
      {"% last", "%", "10.0.0.%", "10.0.0.9", "", "one", false, false, kAccessDeniedForUser, 0},
      {"the specific one does not match: % decides", "10.9.9.9", "%", "10.0.0.9", "", "two", false, false, kOk, 2},
      {"the locked one does not match: % logs in", "10.9.9.9", "%", "10.0.0.9", "", "two", true, false, kOk, 2},
  };
  for (const Case& c : cases) {
    MemoryAccountStore store;
    store.AddDatabase("Trelun");
    MemoryAccountStore::AccountSpec one = Root();
    one.host = c.host1;
    one.password = "one";
    one.locked = c.locked1;
    if (c.expired1) one.password_state = PasswordState::kExpired;
    const uint32_t id1 = store.AddAccount(one);
    MemoryAccountStore::AccountSpec two = Root();
    two.host = c.host2;
    two.password = "two";
    const uint32_t id2 = store.AddAccount(two);
    Attempt attempt = From(c.address, 1000, c.password);
    attempt.host_name = c.host_name;
    // Swaps the store by hand as TryOn does, because TryOn has no way to pass the address and host
    // name of a row.
    AccountStore* own = environment_.store;
    environment_.store = &store;
    EXPECT_EQ(Run(attempt), c.expected) << c.name;
    environment_.store = own;
    // The ids are known only after AddAccount, so a row names its winner as 1 or 2 and it is
    // translated here.
    const uint32_t expected_id = c.wins == 1 ? id1 : c.wins == 2 ? id2 : 0;
    EXPECT_EQ(part_.logged_in != 0 ? part_.user_id : 0u, expected_id) << c.name;
  }
}

TEST_F(LoginTest, PasswordLifetimesExpireAccountsAtTheirFirstLoginAfterwards) {
  struct Case {
    PasswordState state;
    int16_t own_days;
    uint32_t server_days;
    uint32_t age_days;
    int32_t expected;
  };
  // The lifetime is inclusive: with 30 days of its own, a password aged 30 days still logs in and
  // one aged 31 days does not. Which of the two lifetimes applies is the choice of the account's
  // state.
  const Case cases[] = {
      {PasswordState::kOwnLifetime, 30, 0, 30, kOk},
      {PasswordState::kOwnLifetime, 30, 0, 31, kUserPasswordExpired},
      {PasswordState::kServerLifetime, 0, 10, 10, kOk},
      {PasswordState::kServerLifetime, 0, 10, 11, kUserPasswordExpired},
      {PasswordState::kServerLifetime, 0, 0, 5000, kOk},  // no server-wide lifetime
      {PasswordState::kNeverExpires, 0, 1, 5000, kOk},
  };
  for (const Case& c : cases) {
    MemoryAccountStore store;
    MemoryAccountStore::AccountSpec spec = Root();
    spec.password_state = c.state;
    spec.own_lifetime_days = c.own_days;
    spec.password_changed = kToday - c.age_days * kDay;
    const uint32_t id = store.AddAccount(spec);
    // The server-wide lifetime is a setting of the store, not of the login environment.
    store.SetServerPasswordLifetimeDays(c.server_days);
    // This store has no databases, which does no harm: a missing default database does not fail a
    // login.
    EXPECT_EQ(TryOn(store, "pw"), c.expected) << c.age_days;
    // The login itself writes the change: the store holds the account as expired after the
    // refusal, while a login in time leaves the state alone.
    const bool flipped = store.StateOf(id) == PasswordState::kExpired;
    EXPECT_EQ(flipped, c.expected == kUserPasswordExpired) << c.age_days;
    if (c.expected == kOk) store.ReleaseConnection(id);
  }
}

TEST_F(LoginTest, ConnectionLimits) {
  MemoryAccountStore::AccountSpec one = Root();
  one.max_user_connections = 1;
  (void)store_.AddAccount(one);
  // Not released on purpose, so that the second login meets the limit of 1.
  ASSERT_EQ(Try({}), kOk);
  EXPECT_EQ(Try({}), kTooManyConnections);  // the account's own limit
}

TEST_F(LoginTest, TheServerLimitCountsLoggedInSessionsAndKeepsOneMoreForSuper) {
  MemoryAccountStore::AccountSpec admin = Root();
  admin.privileges = kPrivilegeSuper;
  const uint32_t admin_id = Add(admin);
  MemoryAccountStore::AccountSpec app = Root();
  app.name = "app";
  const uint32_t app_id = Add(app);
  LoginSlots slots;
  environment_.slots = &slots;
  // With a limit of 2, the two logins of app fill the ordinary slots and the third is refused.
  // Root has the super privilege and gets slot 3; its second login finds that one taken as well.
  environment_.connection_limit = 2;
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "pw", "app")), kOk);
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "pw", "app")), kOk);
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "pw", "app")), kTooManyConnections);
  EXPECT_EQ(part_.logged_in, 0);
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "pw", "root")), kOk);  // the slot beyond the limit
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "pw", "root")), kTooManyConnections);
  EXPECT_EQ(slots.taken(), 3);
  // A change of user keeps the slot it has.
  environment_.holds_slot = true;
  // All slots are in use at this point, so this passes only because a session that already holds
  // one is not asked to take another.
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "pw", "app")), kOk);
  EXPECT_EQ(slots.taken(), 3);
  environment_.holds_slot = false;
  // A refusal by the account's own limit gives the slot back.
  slots.Give();
  MemoryAccountStore::AccountSpec capped = Root();
  capped.name = "capped";
  capped.max_user_connections = 1;
  const uint32_t capped_id = Add(capped);
  ASSERT_TRUE(store_.AdmitConnection(capped_id, kNowFileTime));
  EXPECT_EQ(Try(From("10.0.0.9", 1000, "pw", "capped")), kTooManyConnections);
  EXPECT_EQ(slots.taken(), 2);
  (void)admin_id;
  (void)app_id;
}

TEST_F(LoginTest, TheFailedPasswordGateBlocksOneAccountFromOneAddressForTenMinutes) {
  Add(Root());
  MemoryAccountStore::AccountSpec alice = Root();
  alice.name = "alice";
  (void)store_.AddAccount(alice);
  // Four failures at 5000, 5001, 5002 and 5003 leave `now` at 5004. The later times are therefore
  // written from now - 1, the moment of the last failure.
  uint64_t now = 5000;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Try(From("127.0.0.1", now++, "bad")), kAccessDeniedForUser);
  // Past "MaxPasswordError" (3): refused even with the right password,
  // with the answer of a wrong one.
  EXPECT_EQ(Try(From("127.0.0.1", now)), kAccessDeniedForUser);
  // Not other users, not the same user from elsewhere.
  EXPECT_EQ(Try(From("127.0.0.1", now, "pw", "alice")), kOk);
  // The gate goes by the address, so the IPv6 loopback is a different client from 127.0.0.1.
  EXPECT_EQ(Try(From("::1", now)), kOk);
  EXPECT_EQ(Try(From("127.0.0.2", now)), kOk);
  // Ten minutes after the last failure the pair may try again.
  EXPECT_EQ(Try(From("127.0.0.1", now - 1 + kPasswordBlockMs - 1)), kAccessDeniedForUser);
  // The refused tries at 5004 and one millisecond before this one have not restarted the ten
  // minutes; the time runs from the failure at 5003.
  EXPECT_EQ(Try(From("127.0.0.1", now - 1 + kPasswordBlockMs)), kOk);
  // And the success cleared the count.
  EXPECT_EQ(gate_.size(), 0u);
}

}  // namespace
}  // namespace trelun::mysql
