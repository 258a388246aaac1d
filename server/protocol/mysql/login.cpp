/*
 * Takes a client's credentials through account choice, credential checks, expiry, binding and
 * admission, and stops at the first step that refuses. The steps share the session's
 * MySqlLoginPart, which supplies the client's address and the challenge and receives the account,
 * the database and the error texts. A result code tells the client what happened, while a separate
 * Refusal picks the log line, so the log can say more than the answer does. Connection limits come
 * last, so that an earlier failure has no slot to give back.
 */
#include "server/protocol/mysql/login.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/net/connection_limits.h"
#include "server/protocol/mysql/handshake.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/system/accounts/host_match.h"
#include "server/system/accounts/host_specificity.h"
#include "server/system/accounts/privilege_bits.h"

namespace trelun::mysql {
namespace {

constexpr const char* kLogName = "login";
constexpr uint32_t kSecondsPerDay = 86400;

// Why the last candidate was refused; each has its log line.
enum class Refusal : uint8_t {
  kNone,
  kSslRequired,
  kHostRefused,
  kDisabled,
  kExpired,
  kExpiredOwnLifetime,
  kExpiredServerLifetime,
  kWrongPassword,
  kMethodCachingSha2,
  kMethodUnknown,
};

// Cuts a longer text to N - 1 bytes and always ends it with a NUL: with N = 8, a text of 10 bytes
// leaves 7 and the NUL. The cut counts bytes, so it may fall inside a multi-byte character.
template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void WriteDeniedDetail(const ClientCredentials& request, MySqlLoginPart* part) {
  // The name is a view without a closing NUL, so the format needs an explicit length; capping it
  // at 48 leaves space for the rest of the message.
  const int user_length = static_cast<int>(request.user.size() < 48 ? request.user.size() : 48);
  std::snprintf(part->access_denied_detail, sizeof part->access_denied_detail, "'%.*s'@'%s' (using password: %s)",
                user_length, request.user.data(), part->client.text,
                request.has_auth && !request.auth.empty() ? "YES" : "NO");
}

// A name from the client as a log line may show it: at most 64 bytes, and
// control characters (which could forge lines) shown as '?'.
struct LoggableName {
  explicit LoggableName(std::string_view name) {
    size_t n = 0;
    // Stops one short of the array to leave space for the NUL. Bytes from 0x80 up pass unchanged,
    // so UTF-8 names stay readable.
    for (; n < name.size() && n < sizeof text - 1; ++n) {
      const auto c = static_cast<unsigned char>(name[n]);
      text[n] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    text[n] = '\0';
  }
  char text[65];
};

bool PasswordMatches(const LoginAccount& account, const ClientCredentials& request, const char* challenge) {
  // An account without a password accepts only an absent or empty answer; a client that sends one
  // is refused rather than let in regardless.
  if (!account.has_password) return !request.has_auth || request.auth.empty();
  return request.has_auth && CheckNativePassword(request.auth, challenge, account.digest);
}

// kOk, or kUserPasswordExpired with the refusal (flipping the account to
// expired when its lifetime has just passed).
int32_t CheckExpiry(const LoginAccount& account, const LoginEnvironment& environment, Refusal* refusal) {
  // An account already marked expired is refused without working out its age or marking it again.
  if (account.password_state == PasswordState::kExpired) {
    *refusal = Refusal::kExpired;
    return kUserPasswordExpired;
  }
  const uint32_t now = ConnectionSecondOf(environment.now_file_time);
  // Whole days, rounded down: 180000 seconds give 2. A change time at or after now counts as age
  // 0; the unsigned subtraction would otherwise wrap to a huge age and expire the account.
  const uint32_t age_days = now > account.password_changed ? (now - account.password_changed) / kSecondsPerDay : 0;
  const uint32_t server_days = environment.store->ServerPasswordLifetimeDays();
  // The comparison is strict: with a lifetime of 90 days, age 90 still logs in and age 91 does
  // not. A negative own lifetime sets no limit, and neither does a server lifetime of 0.
  if (account.password_state == PasswordState::kOwnLifetime && account.own_lifetime_days >= 0 &&
      age_days > static_cast<uint32_t>(account.own_lifetime_days)) {
    *refusal = Refusal::kExpiredOwnLifetime;
  } else if (account.password_state == PasswordState::kServerLifetime && server_days > 0 && age_days > server_days) {
    *refusal = Refusal::kExpiredServerLifetime;
  } else {
    return kOk;
  }
  // Reached only when one of the two lifetimes has run out, since the remaining case returned
  // above.
  environment.store->MarkPasswordExpired(account.user_id);
  return kUserPasswordExpired;
}

// The log line of each refusal that has one: its code and its texts (the
// user name is their one argument).
struct RefusalLine {
  Refusal refusal;
  MessageCode code;
  const char* chinese;
  const char* english;
};

// The three expiry refusals share their texts and differ only in the code, which tells a marked
// account from one that has just outlived its own or the server's lifetime.
constexpr RefusalLine kRefusalLines[] = {
    {Refusal::kSslRequired, 307003007, "用户必须使用SSL加密登录，用户名：%s", "Users must log in with SSL encryption, user_name: %s"},
    {Refusal::kHostRefused, 307003006, "禁止用户登录，用户名：%s", "Forbid users to log in, user_name: %s"},
    {Refusal::kDisabled, 307003002, "登录用户已被禁用，用户名：%s", "Login user is disabled, user_name: %s"},
    {Refusal::kExpired, 307003003, "登录用户已过期，用户名：%s", "Login user is expired, user_name: %s"},
    {Refusal::kExpiredOwnLifetime, 307003004, "登录用户已过期，用户名：%s", "Login user is expired, user_name: %s"},
    {Refusal::kExpiredServerLifetime, 307003005, "登录用户已过期，用户名：%s", "Login user is expired, user_name: %s"},
    {Refusal::kWrongPassword, 307003010, "登录用户密码校验失败，用户名：%s", "Login user password verification failed. User_name: %s"},
};

void LogRefusal(Refusal refusal, const LoginAccount* account, std::string_view user) {
  const LoggableName name(user);
  // Handled apart from the table because its format takes two arguments, the method number before
  // the name.
  if (refusal == Refusal::kMethodUnknown) {
    Trace(kLogName, 1, 307003030,
          LocalText("登录用户密码插件类型不正确(%d)，用户名：%s", "Login user password plugin type is incorrect (%d). User_name: %s"),
          account != nullptr ? account->auth_method : 0, name.text);
    return;
  }
  // A refusal without a row, such as kNone or kMethodCachingSha2, falls through the loop and logs
  // nothing here.
  for (const RefusalLine& line : kRefusalLines) {
    if (line.refusal == refusal) {
      Trace(kLogName, 1, line.code, LocalText(line.chinese, line.english), name.text);
      return;
    }
  }
}

// Binds the session to the account and selects its database: kOk, or
// kUnknownDatabaseOnUse for a database the client named that does not exist.
int32_t Bind(const LoginAccount& account, const ClientCredentials& request, const LoginEnvironment& environment,
             MySqlLoginPart* part) {
  part->user_id = account.user_id;
  CopyText(part->user_name, account.name);
  CopyText(part->account_host, account.host_pattern);
  // Cleared before a database is selected, so that a change of user does not carry over the
  // previous account's database.
  part->database[0] = '\0';
  part->database_number = 0;
  part->database_chosen = 0;
  if (request.has_database && !request.database.empty()) {
    if (int32_t rc = environment.store->UseDatabase(request.database, part); rc != kOk) {
      CopyText(part->error_argument, request.database);
      // Denied access keeps its own code and writes no line here; any other failure is logged and
      // answered as an unknown database.
      if (rc == kDatabaseAccessDenied) return rc;
      Trace(kLogName, 1, 307003011, LocalText("指定的数据库不存在：%s", "The specified database does not exist: %s"),
            LoggableName(request.database).text);
      return kUnknownDatabaseOnUse;
    }
  } else if (!environment.default_database.empty()) {
    // A missing default database still logs in, without a current one.
    if (environment.store->UseDatabase(environment.default_database, part) != kOk) part->database[0] = '\0';
    part->database_chosen = 0;  // a stand-in, not the client's choice
  }
  return kOk;
}

// The account of the user's name whose host pattern matches the client
// most specifically, or null when none matches.
const LoginAccount* ChooseAccount(const std::vector<LoginAccount>& candidates, const LoginEnvironment& environment,
                                  const MySqlLoginPart& part) {
  // The result points into candidates, so the vector must stay alive and unchanged while the
  // account is in use.
  const LoginAccount* chosen = nullptr;
  for (const LoginAccount& account : candidates) {
    if (!MatchAccountHost(account.host_pattern, part.host_name, part.client, environment.server_ipv4)) continue;
    if (chosen == nullptr || MoreSpecificHost(account.host_pattern, chosen->host_pattern)) chosen = &account;
  }
  return chosen;
}

// The checks of the chosen account up to and including its password: kOk,
// or the code to answer with and the refusal to log.
int32_t CheckCredentials(const LoginAccount& account, const ClientCredentials& request,
                         const LoginEnvironment& environment, const MySqlLoginPart& part, Refusal* refusal) {
  // Asked before the password is looked at, so a blocked client is refused even with the right
  // one. The refusal stays kNone, here and for a locked account, so neither is logged by
  // LogRefusal.
  if (environment.gate != nullptr &&
      environment.gate->IsBlocked(account.name, account.host_pattern, part.client, environment.now_ms)) {
    return kAccessDeniedForUser;
  }
  if (account.locked) return kAccessDeniedForUser;
  if (account.ssl_required) {  // there is no TLS to satisfy it
    *refusal = Refusal::kSslRequired;
    return kAccessDeniedForUser;
  }
  if (account.auth_method != kAuthNativePassword) {
    *refusal = account.auth_method == kAuthCachingSha2 ? Refusal::kMethodCachingSha2 : Refusal::kMethodUnknown;
    return kAccessDeniedForUser;
  }
  // Only a wrong password is counted by the gate; the refusals above return before reaching this
  // point.
  if (!PasswordMatches(account, request, part.challenge)) {
    *refusal = Refusal::kWrongPassword;
    if (environment.gate != nullptr) {
      environment.gate->RecordFailure(account.name, account.host_pattern, part.client, environment.now_ms);
    }
    return kAccessDeniedForUser;
  }
  return kOk;
}

// The server's limit (a slot unless the session holds one) and the
// account's own: kOk with the slot taken, or kTooManyConnections.
int32_t Admit(const LoginAccount& account, const ClientCredentials& request, const LoginEnvironment& environment) {
  // False on a change of user that already holds its slot, and when slots are not counted. The
  // same flag decides below whether a slot goes back.
  const bool take_slot = environment.slots != nullptr && !environment.holds_slot;
  if (take_slot && !environment.slots->Take(environment.connection_limit, (account.privileges & kPrivilegeSuper) != 0)) {
    Trace(kLogName, 1, 307003020, LocalText("登录用户数超过最大值，用户名：%s", "The number of login users exceeded the maximum, user_name: %s"),
          LoggableName(request.user).text);
    return kTooManyConnections;
  }
  if (!environment.store->AdmitConnection(account.user_id, environment.now_file_time)) {
    // The account's own limit refused after the server's had let the session in, so the slot just
    // taken is returned; a slot held from before is left alone.
    if (take_slot) environment.slots->Give();
    return kTooManyConnections;
  }
  return kOk;
}

// Leaves access_denied_detail and error_argument as they are, because the error answer still takes
// its texts from them.
void ClearBinding(MySqlLoginPart* part) {
  part->user_id = 0;
  part->user_name[0] = part->account_host[0] = part->database[0] = '\0';
  part->database_number = 0;
}

int32_t Refuse(int32_t code, Refusal refusal, const LoginAccount* account, std::string_view user,
               MySqlLoginPart* part) {
  ClearBinding(part);
  LogRefusal(refusal, account, user);
  return code;
}

}  // namespace

int32_t Login(const ClientCredentials& request, const LoginEnvironment& environment, MySqlLoginPart* part) {
  // Written before the first check, so that every refusal below finds the detail ready.
  WriteDeniedDetail(request, part);
  // A name must leave space for the NUL in user_name; a longer one is refused before the store is
  // asked.
  if (!request.has_user || request.user.size() >= sizeof part->user_name) return kAccessDeniedForUser;

  std::vector<LoginAccount> candidates;
  environment.store->FindCandidates(request.user, &candidates);
  const LoginAccount* account = ChooseAccount(candidates, environment, *part);
  if (account == nullptr) {
    if (candidates.empty()) {
      Trace(kLogName, 1, 307003001, LocalText("登录用户不存在，用户名：%s", "Login user does not exist, user_name: %s"),
            LoggableName(request.user).text);
    }
    // Both cases give the client the same code. Only the log tells an unknown name, traced above,
    // from a known name whose host patterns do not match.
    return Refuse(kAccessDeniedForUser, candidates.empty() ? Refusal::kNone : Refusal::kHostRefused, nullptr,
                  request.user, part);
  }
  Refusal refusal = Refusal::kNone;
  if (const int32_t code = CheckCredentials(*account, request, environment, *part, &refusal); code != kOk) {
    return Refuse(code, refusal, account, request.user, part);
  }
  if (!account->enabled) return Refuse(kUserDisabled, Refusal::kDisabled, account, request.user, part);
  // Runs after the password check, so a client without the password can neither learn of the
  // expiry nor cause the account to be marked.
  if (const int32_t expiry = CheckExpiry(*account, environment, &refusal); expiry != kOk) {
    return Refuse(expiry, refusal, account, request.user, part);
  }
  if (const int32_t bound = Bind(*account, request, environment, part); bound != kOk) return bound;
  // The session is already bound at this point, so a refusal has to take the account and database
  // out of the part again.
  if (const int32_t admitted = Admit(*account, request, environment); admitted != kOk) {
    ClearBinding(part);
    return admitted;
  }
  part->logged_in = 1;
  if ((part->capabilities & (kClientMultiStatements | kClientMultiResults)) != 0) part->multi_statement_option = 0;
  // Failures are forgotten only after a complete login; a right password followed by a refusal,
  // say for expiry or a limit, leaves the count standing.
  if (environment.gate != nullptr) environment.gate->Clear(account->name, account->host_pattern, part->client);
  return kOk;
}

}  // namespace trelun::mysql
