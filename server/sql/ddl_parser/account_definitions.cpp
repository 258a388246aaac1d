// CREATE USER and ALTER USER: a chain of AccountSpec records, one per
// account, each with its IDENTIFIED clause, and the account options that
// follow the list (REQUIRE, WITH limits, PASSWORD EXPIRE, ACCOUNT), which
// apply to every account the statement names, as MySQL applies them.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/text_compare.h"
#include "server/sql/ddl_parser/account_statements.h"
#include "server/sql/ddl_parser/account_words.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_sql.h"
#include "server/system/accounts/account_specs.h"
#include "server/system/accounts/account_store.h"

namespace trelun {
namespace {

constexpr int32_t kLongestChain = 256;

// What the options after the account list set; each field only when the
// statement names it.
struct AccountOptions {
  uint8_t account_option = static_cast<uint8_t>(AccountOption::kNone);
  int16_t lifetime_days = 0;
  uint8_t require_ssl = kRequireUnchanged;
  int32_t max_user_connections = kLimitUnchanged;
  int32_t max_connections_per_hour = kLimitUnchanged;
  int32_t max_updates_per_hour = kLimitUnchanged;
  int32_t max_queries_per_hour = kLimitUnchanged;
  bool lock_named = false;
  bool any = false;
};

class AccountListParser {
 public:
  AccountListParser(ServerSqlParser& parser, TokenList& list, bool alter)
      : p_(parser), w_(parser, list), alter_(alter), syntax_(alter ? kAlterSyntaxError : kCreateSyntaxError) {}

  // The accounts from word 1 into the chain whose first record is `first`.
  int32_t Run(uint32_t first) {
    int32_t at = 1;
    uint8_t if_flag = 0;
    if (!alter_ && w_.Is(1, "IF") && w_.Is(2, "NOT") && w_.Is(3, "EXISTS")) {
      if_flag = 1;
      at = 4;
    } else if (alter_ && w_.Is(1, "IF") && w_.Is(2, "EXISTS")) {
      if_flag = 1;
      at = 3;
    }
    uint32_t record = first;
    for (int32_t n = 0;; ++n) {
      AccountSpec spec = Fresh();
      spec.if_exists = if_flag;
      if (alter_ && w_.Is(at, "USER") && w_.IsChar(at + 1, '(') && w_.IsChar(at + 2, ')')) {
        // USER(): the session's own account, named when bound.
        at += 3;
      } else if (n >= kLongestChain || !ReadAccountWords(w_, at, spec.name, spec.host)) {
        return w_.Fail(syntax_, at);
      }
      if (w_.Is(at, "IDENTIFIED")) {
        if (int32_t rc = Identified(at, spec); rc != kOk) return rc;
        identified_ = true;
      }
      WriteRecord(*p_.arena, record, spec);
      if (!w_.IsChar(at, ',')) break;
      ++at;
      uint32_t next = 0;
      if (int32_t rc = AppendRecord<AccountSpec>(*p_.arena, next); rc != kOk) return rc;
      spec.next = next;
      WriteRecord(*p_.arena, record, spec);
      record = next;
    }
    AccountOptions options;
    while (w_.Has(at)) {
      if (int32_t rc = Option(at, options); rc != kOk) return rc;
    }
    Apply(first, options);
    // ALTER USER naming nothing to change does nothing.
    if (alter_ && !identified_ && !options.any) SetStatementClass(p_, StatementClass::kNothing);
    return kOk;
  }

 private:
  AccountSpec Fresh() const {
    AccountSpec spec{};
    if (alter_) MarkOptionsUnchanged(spec);
    return spec;
  }

  // IDENTIFIED BY 'pw' | BY PASSWORD 'hash' | WITH plugin [BY 'pw' | AS 'hash']
  int32_t Identified(int32_t& at, AccountSpec& spec) {
    ++at;
    if (w_.Is(at, "BY")) {
      if (w_.Is(at + 1, "PASSWORD") && w_.IsStringLiteral(at + 2)) return Hash(at + 2, at, spec);
      return Password(at + 1, at, spec);
    }
    if (!w_.Is(at, "WITH")) return w_.Fail(syntax_, at);
    ++at;
    const std::string_view plugin = w_.Word(at);
    const std::string_view bare =
        w_.IsStringLiteral(at) ? plugin.substr(1, plugin.size() - 2) : (w_.IsNameWord(at) ? plugin : "");
    if (EqualsNoCase(bare, "mysql_native_password")) {
      spec.plugin = kAuthNativePassword;
    } else if (EqualsNoCase(bare, "caching_sha2_password")) {
      spec.plugin = kAuthCachingSha2;
    } else {
      return w_.Fail(kCreateSyntaxError, at);
    }
    ++at;
    if (w_.Is(at, "BY")) return Password(at + 1, at, spec);
    if (w_.Is(at, "AS")) {
      if (spec.plugin != kAuthNativePassword) return w_.Fail(kCreateSyntaxError, at + 1);
      return Hash(at + 1, at, spec);
    }
    return kOk;
  }

  int32_t Password(int32_t word, int32_t& at, AccountSpec& spec) {
    uint32_t handle = 0;
    if (int32_t rc = StorePasswordWord(p_, w_, word, handle); rc != kOk) return rc;
    if (handle == 0) return w_.Fail(kPasswordFormatError, word);
    ForgetPasswordWord(w_, word);
    spec.password_text = handle;
    spec.password_form = kPasswordFormText;
    at = word + 1;
    return kOk;
  }

  int32_t Hash(int32_t word, int32_t& at, AccountSpec& spec) {
    if (!ReadNativeHash(w_, word, spec.native_hash)) return w_.Fail(kCreateSyntaxError, word);
    spec.hash_length = kNativeHashBytes;
    spec.password_form = kPasswordFormHash;
    at = word + 1;
    return kOk;
  }

  int32_t Option(int32_t& at, AccountOptions& options) {
    options.any = true;
    if (w_.Is(at, "REQUIRE")) return Require(at, options);
    if (w_.Is(at, "WITH")) return Limits(at, options);
    if (w_.Is(at, "PASSWORD")) return Expire(at, options);
    if (w_.Is(at, "ACCOUNT")) {
      const bool lock = w_.Is(at + 1, "LOCK");
      if (!lock && !w_.Is(at + 1, "UNLOCK")) return w_.Fail(syntax_, at + 1);
      // A new account is unlocked: UNLOCK in CREATE USER asks for nothing
      // and leaves the one state the record keeps to an expiry named with
      // it (SHOW CREATE USER writes both).
      if (!lock && !alter_) {
        at += 2;
        return kOk;
      }
      options.lock_named = true;
      options.account_option =
          static_cast<uint8_t>(lock ? AccountOption::kAccountLock : AccountOption::kAccountUnlock);
      at += 2;
      return kOk;
    }
    return w_.Fail(syntax_, at);
  }

  // REQUIRE NONE | item [AND item]...; CIPHER, ISSUER and SUBJECT ask for
  // an encrypted connection as SSL does.
  int32_t Require(int32_t& at, AccountOptions& options) {
    ++at;
    if (w_.Is(at, "NONE")) {
      options.require_ssl = 0;
      ++at;
      return kOk;
    }
    for (;;) {
      if (w_.Is(at, "SSL") || w_.Is(at, "X509")) {
        ++at;
      } else if (w_.Is(at, "CIPHER") || w_.Is(at, "ISSUER") || w_.Is(at, "SUBJECT")) {
        if (!w_.IsStringLiteral(at + 1)) return w_.Fail(syntax_, at + 1);
        at += 2;
      } else {
        return w_.Fail(syntax_, at);
      }
      options.require_ssl = 1;
      if (!w_.Is(at, "AND")) return kOk;
      ++at;
    }
  }

  // WITH limit n [limit n]...
  int32_t Limits(int32_t& at, AccountOptions& options) {
    ++at;
    int32_t named = 0;
    for (;; ++named) {
      int32_t* limit = nullptr;
      if (w_.Is(at, "MAX_QUERIES_PER_HOUR")) limit = &options.max_queries_per_hour;
      if (w_.Is(at, "MAX_UPDATES_PER_HOUR")) limit = &options.max_updates_per_hour;
      if (w_.Is(at, "MAX_CONNECTIONS_PER_HOUR")) limit = &options.max_connections_per_hour;
      if (w_.Is(at, "MAX_USER_CONNECTIONS")) limit = &options.max_user_connections;
      if (limit == nullptr) return named > 0 ? kOk : w_.Fail(syntax_, at);
      if (!w_.IsInteger(at + 1) || w_.Integer(at + 1) > INT32_MAX) return w_.Fail(syntax_, at + 1);
      *limit = static_cast<int32_t>(w_.Integer(at + 1));
      at += 2;
    }
  }

  // PASSWORD EXPIRE [DEFAULT | NEVER | INTERVAL n DAY]
  int32_t Expire(int32_t& at, AccountOptions& options) {
    if (!w_.Is(at + 1, "EXPIRE")) return w_.Fail(syntax_, at + 1);
    at += 2;
    AccountOption option = AccountOption::kPasswordExpire;
    if (w_.Is(at, "DEFAULT")) {
      option = AccountOption::kExpireDefault;
      ++at;
    } else if (w_.Is(at, "NEVER")) {
      option = AccountOption::kExpireNever;
      ++at;
    } else if (w_.Is(at, "INTERVAL")) {
      constexpr int64_t kLongestLifetime = 65535;
      if (!w_.IsInteger(at + 1) || w_.Integer(at + 1) < 1 || w_.Integer(at + 1) > kLongestLifetime ||
          !w_.Is(at + 2, "DAY")) {
        return w_.Fail(syntax_, at + 1);
      }
      option = AccountOption::kExpireInterval;
      options.lifetime_days = static_cast<int16_t>(w_.Integer(at + 1));
      at += 3;
    }
    // The record keeps one state: a lock named with an expiry stays the lock.
    if (!options.lock_named) options.account_option = static_cast<uint8_t>(option);
    return kOk;
  }

  // The options go to every account of the chain.
  void Apply(uint32_t first, const AccountOptions& options) const {
    for (uint32_t at = first, n = 0; at != 0 && n < kLongestChain; ++n) {
      AccountSpec spec = ReadRecord<AccountSpec>(*p_.arena, at);
      spec.account_option = options.account_option;
      spec.lifetime_days = options.lifetime_days;
      if (options.require_ssl != kRequireUnchanged || alter_) spec.require_ssl = options.require_ssl;
      if (!alter_ && spec.require_ssl == kRequireUnchanged) spec.require_ssl = 0;
      const auto limit = [this](int32_t given) { return given != kLimitUnchanged || alter_ ? given : 0; };
      spec.max_user_connections = limit(options.max_user_connections);
      spec.max_connections_per_hour = limit(options.max_connections_per_hour);
      spec.max_updates_per_hour = limit(options.max_updates_per_hour);
      spec.max_queries_per_hour = limit(options.max_queries_per_hour);
      WriteRecord(*p_.arena, at, spec);
      at = spec.next;
    }
  }

  ServerSqlParser& p_;
  const DdlWords w_;
  const bool alter_;
  const int32_t syntax_;
  bool identified_ = false;
};

}  // namespace

int32_t ParseCreateUser(ServerSqlParser& parser, TokenList& words, uint32_t create) {
  const CreateRecord record = ReadRecord<CreateRecord>(*parser.arena, create);
  if (record.definition == 0) return kNullArgument;
  AccountListParser accounts(parser, words, false);
  return accounts.Run(record.definition);
}

int32_t ParseAlterUser(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) {
  uint32_t first = 0;
  if (int32_t rc = AppendDdlDetail(parser, ddlObject, sizeof(AccountSpec), first); rc != kOk) return rc;
  AccountListParser accounts(parser, words, true);
  return accounts.Run(first);
}

}  // namespace trelun
