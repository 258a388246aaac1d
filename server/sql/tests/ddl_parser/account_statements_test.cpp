// The account statements' records: CREATE and ALTER USER chains with their
// passwords and options, GRANT and REVOKE lists (newest first) and the
// objects they name, RENAME USER pairs, and the refusals of each grammar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/session/admin_statement_records.h"
#include "core/session/grant_records.h"
#include "core/session/statement_printer.h"
#include "core/text/text_field.h"
#include "server/sql/ddl_parser/account_statements.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/tests/ddl_parser/ddl_fixture.h"
#include "server/system/accounts/account_specs.h"

namespace trelun::testing {
namespace {

// Parses account statements and walks the records they leave, where handle 0 ends a chain. CREATE
// USER reaches its accounts through the create record, and the other statements through the detail
// of the object head: ALTER USER finds accounts there, GRANT and REVOKE a GrantRecord with its own
// chains of privileges and grantees, and RENAME USER a plain chain of users. Privileges and
// grantees come newest first, accounts and rename pairs as written. Refusals are checked by code
// alone. The last test prints whole documents to see that the printer can follow their handles.
constexpr const char* kHash = "*0D3CED9BEC10A777AEC23CCC353A8C08A633045E";

// Returns a copy, so the text may outlive the record it came from, which is often a temporary. The
// caller must pass the field's true size as room.
std::string Field(const char* field, size_t room) { return std::string(ReadTextField(field, room)); }

class AccountStatementsTest : public DdlFixture {
 protected:
  StatementHeadRecord Head() const { return LoadRecord<StatementHeadRecord>(parser_.Head()); }
  ObjectNameRecord AlterHead() const { return Read<ObjectNameRecord>(CreateHandle()); }
  std::vector<AccountSpec> Accounts(uint32_t first) const {
    std::vector<AccountSpec> out;
    // The cap of 16 ends a chain that loops. It would also cut a longer list short, so statements
    // tested through here have to name fewer accounts.
    for (uint32_t h = first; h != 0 && out.size() < 16; h = out.back().next) out.push_back(Read<AccountSpec>(h));
    return out;
  }
  std::vector<AccountSpec> Created() const { return Accounts(Create().definition); }
  // Valid only after a GRANT or REVOKE. After ALTER USER or RENAME USER the same detail handle
  // leads to a different record type.
  GrantRecord Grant() const { return Read<GrantRecord>(AlterHead().detail); }
  // Each privilege as written with its columns after a colon, in the
  // record's order.
  std::vector<std::string> Privileges() const {
    std::vector<std::string> out;
    for (uint32_t h = Grant().first_privilege; h != 0 && out.size() < 16;) {
      const PrivilegeEntry entry = Read<PrivilegeEntry>(h);
      // A privilege's name is reached through a handle, so it is read with Text, while a column's
      // name lies inside its record and is read with Field.
      std::string text = Text(entry.name);
      // Columns are chained newest first like the privileges, so SELECT (c1, c2) comes out as
      // SELECT:c2:c1.
      for (uint32_t c = entry.columns; c != 0;) {
        const PrivilegeColumnEntry column = Read<PrivilegeColumnEntry>(c);
        text += ":" + Field(column.name, sizeof column.name);
        c = column.next;
      }
      out.push_back(text);
      h = entry.next;
    }
    return out;
  }
  std::vector<GrantUserSpec> Users(uint32_t first) const {
    std::vector<GrantUserSpec> out;
    for (uint32_t h = first; h != 0 && out.size() < 16; h = out.back().next) out.push_back(Read<GrantUserSpec>(h));
    return out;
  }
  // An account without a host ends in a bare @, which is how the role test tells an empty host
  // from %.
  std::string Account(const GrantUserSpec& user) const {
    return Field(user.name, sizeof user.name) + "@" + Field(user.host, sizeof user.host);
  }
};

TEST_F(AccountStatementsTest, CreateUserReadsEachAccountAndItsPassword) {
  ASSERT_EQ(Parse("CREATE USER 'bob'@'%' IDENTIFIED BY 'pw1'"), 0);
  std::vector<AccountSpec> accounts = Created();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(Field(accounts[0].name, 36), "bob");
  EXPECT_EQ(Field(accounts[0].host, 64), "%");
  EXPECT_EQ(accounts[0].password_form, kPasswordFormText);
  EXPECT_EQ(Text(accounts[0].password_text), "pw1");
  // The clear text lives in its item only.
  EXPECT_EQ(accounts[0].password_prefix[0], 0);
  EXPECT_EQ(accounts[0].require_ssl, 0);
  // The braces copy the field into a plain int32_t before the comparison and would not compile if
  // that narrowed the value.
  EXPECT_EQ(int32_t{accounts[0].max_user_connections}, 0);

  ASSERT_EQ(Parse("CREATE USER IF NOT EXISTS ann@localhost, carl"), 0);
  accounts = Created();
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(Field(accounts[0].host, 64), "localhost");
  EXPECT_EQ(Field(accounts[1].name, 36), "carl");
  EXPECT_EQ(Field(accounts[1].host, 64), "");  // no host named: the store takes '%'
  // IF NOT EXISTS sets the same if_exists field that IF EXISTS sets for ALTER USER, and sets it on
  // each account of the list.
  for (const AccountSpec& a : accounts) {
    EXPECT_EQ(a.if_exists, 1);
    EXPECT_EQ(a.password_form, kPasswordFormNone);
  }

  // Two spellings for a ready-made hash, which must give the same record.
  for (const std::string& sql : {std::string("CREATE USER a IDENTIFIED WITH mysql_native_password AS '") + kHash + "'",
                                std::string("CREATE USER a IDENTIFIED BY PASSWORD '") + kHash + "'"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    accounts = Created();
    EXPECT_EQ(accounts[0].password_form, kPasswordFormHash) << sql;
    // The star is dropped and the 40 hex digits become 20 bytes, from 0D at index 0 to 5E at index
    // 19.
    EXPECT_EQ(accounts[0].hash_length, 20) << sql;
    EXPECT_EQ(accounts[0].native_hash[0], 0x0D) << sql;
    EXPECT_EQ(accounts[0].native_hash[19], 0x5E) << sql;
  }
  ASSERT_EQ(Parse("CREATE USER a IDENTIFIED WITH 'caching_sha2_password' BY 'x', b IDENTIFIED BY ''"), 0);
  accounts = Created();
  // The plugin name may be quoted. With this plugin the password is given as clear text after BY
  // and kept as text, not as a hash.
  EXPECT_EQ(accounts[0].plugin, 1);
  EXPECT_EQ(Text(accounts[0].password_text), "x");
  EXPECT_EQ(accounts[1].password_form, kPasswordFormText);
  EXPECT_EQ(Text(accounts[1].password_text), "");
}

TEST_F(AccountStatementsTest, AccountOptionsGoToEveryAccount) {
  ASSERT_EQ(Parse("CREATE USER a, b IDENTIFIED BY 'x' REQUIRE SSL WITH MAX_USER_CONNECTIONS 3 "
                  "MAX_QUERIES_PER_HOUR 10 PASSWORD EXPIRE INTERVAL 90 DAY ACCOUNT LOCK"),
            0);
  const std::vector<AccountSpec> accounts = Created();
  ASSERT_EQ(accounts.size(), 2u);
  // IDENTIFIED belongs to the account it follows, so a has no password although b has one. The
  // options after the last account belong to the whole statement and are copied to both.
  EXPECT_EQ(accounts[0].password_form, kPasswordFormNone);
  EXPECT_EQ(accounts[1].password_form, kPasswordFormText);
  for (const AccountSpec& a : accounts) {
    EXPECT_EQ(a.require_ssl, 1);
    EXPECT_EQ(int32_t{a.max_user_connections}, 3);
    EXPECT_EQ(int32_t{a.max_queries_per_hour}, 10);
    // For a new account a limit that is not named is 0. ALTER USER stores kLimitUnchanged in that
    // case.
    EXPECT_EQ(int32_t{a.max_connections_per_hour}, 0);
    EXPECT_EQ(a.lifetime_days, 90);
    // The field holds a single option. ACCOUNT LOCK takes it here although an expiry was named
    // first, while the 90 days stay in lifetime_days.
    EXPECT_EQ(a.account_option, static_cast<uint8_t>(AccountOption::kAccountLock));
  }
}

// The statement SHOW CREATE USER writes names an expiry and ACCOUNT UNLOCK
// together: for a new account, which is unlocked anyway, the expiry is the
// state the account keeps, wherever UNLOCK stands.
TEST_F(AccountStatementsTest, CreateUserKeepsAnExpiryNamedWithAccountUnlock) {
  // Since account_option has room for one value, the rows say which option is kept. UNLOCK alone
  // leaves kNone on a new account, where ALTER USER would store kAccountUnlock, and LOCK is kept
  // over a plain PASSWORD EXPIRE before it.
  struct Case {
    const char* text;
    AccountOption option;
  } cases[] = {
      {"CREATE USER a PASSWORD EXPIRE INTERVAL 30 DAY ACCOUNT UNLOCK", AccountOption::kExpireInterval},
      {"CREATE USER a ACCOUNT UNLOCK PASSWORD EXPIRE", AccountOption::kPasswordExpire},
      {"CREATE USER a PASSWORD EXPIRE NEVER ACCOUNT UNLOCK", AccountOption::kExpireNever},
      {"CREATE USER a ACCOUNT UNLOCK", AccountOption::kNone},
      {"CREATE USER a PASSWORD EXPIRE ACCOUNT LOCK", AccountOption::kAccountLock},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.text), 0) << c.text;
    const std::vector<AccountSpec> accounts = Created();
    ASSERT_EQ(accounts.size(), 1u) << c.text;
    EXPECT_EQ(accounts[0].account_option, static_cast<uint8_t>(c.option)) << c.text;
  }
}

TEST_F(AccountStatementsTest, AlterUserLeavesWhatItDoesNotName) {
  ASSERT_EQ(Parse("ALTER USER IF EXISTS bob@'%' IDENTIFIED BY 'n', ann ACCOUNT UNLOCK"), 0);
  const ObjectNameRecord head = AlterHead();
  EXPECT_EQ(head.alter_kind, kDdlGroupUser);
  EXPECT_EQ(head.alter_sub_kind, kDdlActionAlterUser);
  const std::vector<AccountSpec> accounts = Accounts(head.detail);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(Text(accounts[0].password_text), "n");
  EXPECT_EQ(accounts[1].password_form, kPasswordFormNone);
  for (const AccountSpec& a : accounts) {
    EXPECT_EQ(a.if_exists, 1);
    // What the statement does not name needs a mark of its own. A 0 here would read like the 0
    // that CREATE USER stores for no SSL demand or no limit, and the account's settings could not
    // be told from a change.
    EXPECT_EQ(a.require_ssl, kRequireUnchanged);
    EXPECT_EQ(int32_t{a.max_user_connections}, kLimitUnchanged);
    EXPECT_EQ(int32_t{a.max_connections_per_hour}, kLimitUnchanged);
    // ACCOUNT UNLOCK is written after ann but is a statement option, so bob has it too.
    EXPECT_EQ(a.account_option, static_cast<uint8_t>(AccountOption::kAccountUnlock));
  }
  // USER() is left for the binder to name.
  ASSERT_EQ(Parse("ALTER USER USER() IDENTIFIED BY 'own'"), 0);
  const std::vector<AccountSpec> own = Accounts(AlterHead().detail);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].name[0], 0);
  EXPECT_EQ(Text(own[0].password_text), "own");
  // Naming nothing to change, the statement does nothing.
  ASSERT_EQ(Parse("ALTER USER bob"), 0);
  // Only the head is checked, because a statement of this class is not expected to carry accounts.
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kNothing));
}

TEST_F(AccountStatementsTest, AccountGrammarRefusals) {
  // A name of 33 bytes and a host of 61 are refused although the record's fields are read with
  // room for 36 and 64. The grammar's limits are tighter than the fields, so widening a field
  // would not change them.
  const std::string long_name(33, 'n');
  const struct {
    std::string sql;
    int32_t code;
  } cases[] = {
      {"CREATE USER", kCreateSyntaxError},
      {"CREATE USER IF NOT EXISTS", kCreateSyntaxError},
      {"CREATE USER a,", kCreateSyntaxError},
      {"CREATE USER '" + long_name + "'", kCreateSyntaxError},
      {"CREATE USER a@'" + std::string(61, 'h') + "'", kCreateSyntaxError},
      {"CREATE USER a IDENTIFIED BY", kPasswordFormatError},
      {"CREATE USER a IDENTIFIED BY 'x' 'y'", kCreateSyntaxError},
      {"CREATE USER a IDENTIFIED WITH sha256_password", kCreateSyntaxError},
      {"CREATE USER a IDENTIFIED WITH mysql_native_password AS 'nohash'", kCreateSyntaxError},
      {"CREATE USER a IDENTIFIED WITH mysql_native_password AS '*0D3C'", kCreateSyntaxError},
      {"CREATE USER a IDENTIFIED AS 'x'", kCreateSyntaxError},
      {"CREATE USER a PASSWORD EXPIRE INTERVAL 90", kCreateSyntaxError},
      {"CREATE USER a WITH MAX_USER_CONNECTIONS x", kCreateSyntaxError},
      {"CREATE USER a REQUIRE CIPHER", kCreateSyntaxError},
      {"ALTER USER", kAlterSyntaxError},
      {"ALTER USER bob FREEZE", kAlterSyntaxError},
      {"ALTER USER bob ACCOUNT FREEZE", kAlterSyntaxError},
      {"RENAME USER a b", kAlterSyntaxError},
      {"RENAME USER a TO", kAlterSyntaxError},
      {"RENAME USER a TO b,", kAlterSyntaxError},
  };
  // The code follows the verb, and RENAME shares the one for ALTER. The exception is IDENTIFIED BY
  // with nothing after it, which has a password code of its own. A hash must be complete: a star
  // with four digits is refused like a text without a star.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

TEST_F(AccountStatementsTest, GrantRecordsTheObjectPrivilegesAndGrantees) {
  ASSERT_EQ(Parse("GRANT SELECT, INSERT ON p.t TO 'bob'@'%'"), 0);
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kAdministration));
  EXPECT_EQ(AlterHead().alter_kind, kAdminGroupUser);
  EXPECT_EQ(AlterHead().alter_sub_kind, kUserActionGrant);
  GrantRecord grant = Grant();
  EXPECT_EQ(grant.object_kind, static_cast<uint8_t>(GrantObjectKind::kDatabase));
  EXPECT_EQ(Field(grant.first_name, 32), "p");
  EXPECT_EQ(Field(grant.second_name, 64), "t");
  // Each privilege is linked in front of those before it, so SELECT, INSERT reads back as INSERT,
  // SELECT.
  EXPECT_EQ(Privileges(), (std::vector<std::string>{"INSERT", "SELECT"}));
  ASSERT_EQ(Users(grant.grantees).size(), 1u);
  EXPECT_EQ(Account(Users(grant.grantees)[0]), "bob@%");

  // The lengths sit on the edges of the two name fields: 31 bytes and a terminator just fill the
  // 32 of first_name, 32 is the first length that must move to long_first_name, and 64 fills that
  // one to the end without a terminator.
  const std::string d31(31, 'd');
  const std::string d32(32, 'e');
  const std::string d64(64, 'f');
  const struct {
    std::string sql;
    GrantObjectKind kind;
    std::string first;
    std::string second;
  } objects[] = {
      {"GRANT SELECT ON *.* TO u", GrantObjectKind::kGlobal, "", ""},
      {"GRANT SELECT ON p.* TO u", GrantObjectKind::kDatabase, "p", ""},
      {"GRANT SELECT ON * TO u", GrantObjectKind::kDatabase, "", ""},
      // A name alone is a table of the current database.
      {"GRANT SELECT ON t TO u", GrantObjectKind::kTable, "", "t"},
      {"GRANT SELECT ON TABLE p.t TO u", GrantObjectKind::kTable, "p", "t"},
      {"GRANT EXECUTE ON PROCEDURE p.r TO u", GrantObjectKind::kProcedure, "p", "r"},
      {"GRANT EXECUTE ON FUNCTION f TO u", GrantObjectKind::kFunction, "", "f"},
      {"GRANT ALL TO u", GrantObjectKind::kGlobal, "", ""},
      // Database names up to 64 bytes; up to 31 stay where documents
      // always had them, longer ones go to the field after.
      {"GRANT SELECT ON " + d31 + ".* TO u", GrantObjectKind::kDatabase, d31, ""},
      {"GRANT SELECT ON `" + d32 + "`.* TO u", GrantObjectKind::kDatabase, d32, ""},
      {"GRANT SELECT ON " + d64 + ".* TO u", GrantObjectKind::kDatabase, d64, ""},
      // db.name without TABLE keeps the database kind; the binder makes it a table.
      {"GRANT SELECT ON " + d64 + "." + d64 + " TO u", GrantObjectKind::kDatabase, d64, d64},
      {"REVOKE SELECT ON TABLE " + d32 + ".t FROM u", GrantObjectKind::kTable, d32, "t"},
  };
  for (const auto& o : objects) {
    ASSERT_EQ(Parse(o.sql), 0) << o.sql;
    grant = Grant();
    EXPECT_EQ(grant.object_kind, static_cast<uint8_t>(o.kind)) << o.sql;
    EXPECT_EQ(GrantFirstName(grant), o.first) << o.sql;
    // The strict comparison leaves a byte for the terminator: 31 is short and 32 is not. The two
    // checks after it make sure that the field not in use stays empty, so a reader never finds two
    // names.
    const bool short_name = o.first.size() < sizeof grant.first_name;
    EXPECT_EQ(Field(grant.first_name, 32), short_name ? o.first : "") << o.sql;
    EXPECT_EQ(Field(grant.long_first_name, 64), short_name ? "" : o.first) << o.sql;
    EXPECT_EQ(Field(grant.second_name, 64), o.second) << o.sql;
  }

  ASSERT_EQ(Parse("GRANT ALL PRIVILEGES ON *.* TO a, b@localhost WITH GRANT OPTION"), 0);
  grant = Grant();
  EXPECT_EQ(grant.all, 1);
  EXPECT_EQ(grant.grant_option, 1);
  // ALL is a flag on the record and adds no privilege entry, so code that walks only the chain
  // would see a grant of nothing.
  EXPECT_EQ(grant.first_privilege, 0u);
  const std::vector<GrantUserSpec> users = Users(grant.grantees);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(Account(users[0]), "b@localhost");
  // A grantee without a host gets % from the parser, unlike an account in CREATE USER, whose host
  // is left empty.
  EXPECT_EQ(Account(users[1]), "a@%");

  ASSERT_EQ(Parse("GRANT SELECT (c1, c2), UPDATE, CREATE ROUTINE ON p.t TO u IDENTIFIED BY 'pw'"), 0);
  // A privilege of two words is one entry, and its words are joined by a space.
  EXPECT_EQ(Privileges(), (std::vector<std::string>{"CREATE ROUTINE", "UPDATE", "SELECT:c2:c1"}));
  // The password is kept with the grantee it follows and not in the grant record.
  EXPECT_EQ(Text(Users(Grant().grantees)[0].password_text), "pw");

  ASSERT_EQ(Parse(std::string("GRANT USAGE ON *.* TO u IDENTIFIED BY PASSWORD '") + kHash + "'"), 0);
  EXPECT_EQ(Users(Grant().grantees)[0].hash_length, 20);

  // Roles: no ON clause, and the grantee keeps an empty host.
  ASSERT_EQ(Parse("GRANT r1, r2 TO u"), 0);
  // Without ON the names are taken as roles. They use the privilege chain, so the object kind has
  // to be looked at before its entries are read as privileges.
  EXPECT_EQ(Grant().object_kind, static_cast<uint8_t>(GrantObjectKind::kRoles));
  EXPECT_EQ(Privileges(), (std::vector<std::string>{"r2", "r1"}));
  EXPECT_EQ(Account(Users(Grant().grantees)[0]), "u@");
}

TEST_F(AccountStatementsTest, RevokeAndRenameRecords) {
  ASSERT_EQ(Parse("REVOKE ALL PRIVILEGES, GRANT OPTION FROM u"), 0);
  EXPECT_EQ(AlterHead().alter_sub_kind, kUserActionRevoke);
  GrantRecord revoke = Grant();
  // This form has no ON clause and covers everything, so the kind is global. ALL and GRANT OPTION
  // both become flags.
  EXPECT_EQ(revoke.object_kind, static_cast<uint8_t>(GrantObjectKind::kGlobal));
  EXPECT_EQ(revoke.all, 1);
  EXPECT_EQ(revoke.grant_option, 1);

  ASSERT_EQ(Parse("REVOKE GRANT OPTION ON p.* FROM u, v@h"), 0);
  revoke = Grant();
  // GRANT OPTION revoked by itself on an object is an ordinary privilege entry and leaves the flag
  // at 0. Code that looks for it has to check both places.
  EXPECT_EQ(revoke.grant_option, 0);
  EXPECT_EQ(Privileges(), (std::vector<std::string>{"GRANT OPTION"}));
  ASSERT_EQ(Users(revoke.grantees).size(), 2u);
  EXPECT_EQ(Account(Users(revoke.grantees)[0]), "v@h");

  ASSERT_EQ(Parse("RENAME USER a TO b@h, 'c'@'%' TO d"), 0);
  EXPECT_EQ(AlterHead().alter_kind, kAdminGroupUser);
  EXPECT_EQ(AlterHead().alter_sub_kind, kUserActionRename);
  std::vector<std::string> names;
  for (const GrantUserSpec& user : Users(AlterHead().detail)) names.push_back(Account(user));
  // Old and new names lie in one chain in turn, in written order, so a reader must take them two
  // at a time: a to b, then c to d. The newest-first order of grantees would swap each pair here.
  EXPECT_EQ(names, (std::vector<std::string>{"a@%", "b@h", "c@%", "d@%"}));
}

TEST_F(AccountStatementsTest, GrantGrammarRefusals) {
  const struct {
    const char* sql;
    int32_t code;
  } cases[] = {
      {"GRANT ALL", kGrantStatementSyntaxError},
      {"GRANT SELECT", kGrantStatementSyntaxError},
      {"GRANT SELECT ON p.* TO", kGrantStatementSyntaxError},
      {"GRANT SELECT ON p.* TO u WITH", kGrantStatementSyntaxError},
      {"GRANT SELECT ON p.* TO u WITH GRANT OPTION x", kGrantStatementSyntaxError},
      {"GRANT SELECT ON TABLE *.* TO u", kGrantStatementSyntaxError},
      {"GRANT SELECT ON *.t TO u", kGrantStatementSyntaxError},
      {"GRANT SELECT (a ON t TO u", kGrantStatementSyntaxError},
      {"GRANT SELECT ON t TO u IDENTIFIED BY PASSWORD 'plain'", kGrantStatementSyntaxError},
      {"GRANT SELECT ON t TO u x", kGrantStatementSyntaxError},
      {"REVOKE SELECT ON t FROM u x", kRevokeStatementSyntaxError},
      {"REVOKE SELECT ON t TO u", kRevokeStatementSyntaxError},
      {"REVOKE SELECT ON t FROM u IDENTIFIED BY 'x'", kRevokeStatementSyntaxError},
      {"REVOKE ALL, GRANT OPTION ON p.* FROM u", kRevokeStatementSyntaxError},
  };
  // The code tells GRANT from REVOKE. REVOKE wants FROM and takes no password, and ALL together
  // with GRANT OPTION is refused once an ON clause is present, though it is accepted without one.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
}

// Every document of these statements dumps without a refused handle (a
// record kind the printer does not know yet is allowed).
TEST_F(AccountStatementsTest, DocumentsDumpWithoutRefusedHandles) {
  for (const char* sql : {"CREATE USER a IDENTIFIED BY 'x', b REQUIRE SSL", "ALTER USER a IDENTIFIED BY 'y'",
                          "GRANT SELECT (c), INSERT ON p.t TO u IDENTIFIED BY 'z', v WITH GRANT OPTION",
                          "REVOKE ALL PRIVILEGES, GRANT OPTION FROM u", "RENAME USER a TO b", "GRANT r TO u"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    const StatementHeadRecord head = Head();
    // The printer gets a copy of the bytes from the head up to data_end, apart from the parser's
    // own memory. A handle that points past that end cannot be followed, so data_end has to cover
    // every record.
    const std::vector<uint8_t> document(parser_.Head(), parser_.Head() + head.data_end);
    std::string dump;
    const int32_t printed = StatementPrinter::Print(document, dump);
    EXPECT_TRUE(printed == kOk || printed == kUnderDevelopment) << sql << ": " << printed << "\n" << dump;
  }
}

}  // namespace
}  // namespace trelun::testing
