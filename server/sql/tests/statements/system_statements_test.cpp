/*
 * Parses administrative and database SQL and checks the binary records the parser leaves, or the
 * code and word index it reports when it refuses a text. A test calls Parse first; Head, Alter,
 * First, Read and Bytes then look at the records of the latest Parse, so results must be read
 * before the next text is parsed. Alter().detail and CreateRecord::definition are offsets that
 * lead on to a second record, whose type depends on the statement. Some tests compare raw byte
 * offsets beside named fields, so a moved field fails even where every name still compiles.
 */
#include <string>

#include "server/sql/tests/statements/statement_fixture.h"
#include "server/system/sessions/session_info.h"

namespace trelun::testing {
namespace {

class SystemStatementsTest : public StatementFixture {
 protected:
  // Follows Alter().detail anew on each call, so it shows the latest Parse. It fits only the file
  // and tablespace actions: SET, KILL and STORAGE put records of other layouts behind the same
  // offset.
  AlterSystemFile File() const { return Read<AlterSystemFile>(Alter().detail); }
  // CREATE reaches its options in two hops, first record to CreateRecord and from there through
  // definition; ALTER DATABASE hangs the same DatabaseOptions directly on Alter().detail.
  DatabaseOptions CreatedDatabase() const { return Read<DatabaseOptions>(Read<CreateRecord>(First()).definition); }
  DatabaseOptions AlteredDatabase() const { return Read<DatabaseOptions>(Alter().detail); }
};

TEST_F(SystemStatementsTest, AddTableFile) {
  ASSERT_EQ(Parse("ALTER SYSTEM ADD TABLEFILE 'f' TABLESPACE 't' 512M"), 0);
  EXPECT_EQ(Head().statement_class, 32);
  EXPECT_EQ(Alter().alter_kind, 2);
  EXPECT_EQ(Alter().alter_sub_kind, kSystemActionAddFile);
  // The offsets pin the layout. From 268 to 524 there are 256 bytes for the path, from 524 to 588
  // there are 64 for the tablespace name, and the size follows at 588.
  const std::vector<uint8_t> bytes = Bytes(Alter().detail, sizeof(AlterSystemFile));
  EXPECT_EQ(bytes[9], 10);
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[268]), "f");
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[524]), "t");
  // Sizes are stored in bytes: 512M is 512 * 1024 * 1024 = 536870912.
  EXPECT_EQ(LoadRecord<int64_t>(&bytes[588]), 536870912);
  ASSERT_EQ(Parse("ALTER SYSTEM ADD INDEXFILE 'i.dbf' TABLESPACE 'ts1' 64K"), 0);
  EXPECT_EQ(File().file_type, kIndexFile);
  // The unary plus passes a copy. The size lies at offset 588, which is no multiple of 8, and
  // EXPECT_EQ would otherwise bind a reference to a packed field.
  EXPECT_EQ(+File().size, 65536);
}

TEST_F(SystemStatementsTest, DropAndModifyFiles) {
  ASSERT_EQ(Parse("ALTER SYSTEM DROP TREEFILE 'db/t.dbf'"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, kSystemActionDropFile);
  EXPECT_EQ(File().file_type, kTreeFile);
  EXPECT_STREQ(File().path, "db/t.dbf");
  ASSERT_EQ(Parse("ALTER SYSTEM MODIFY DATAFILE 'a.dbf' TO 'b.dbf'"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, kSystemActionModifyFile);
  // MODIFY fills both names, the present one in path and the target in new_path. DROP above uses
  // path for its single name.
  EXPECT_STREQ(File().path, "a.dbf");
  EXPECT_STREQ(File().new_path, "b.dbf");
  ASSERT_EQ(Parse("ALTER SYSTEM MODIFY TABLESPACE 'ts1' 1G"), 0);
  const std::vector<uint8_t> bytes = Bytes(Alter().detail, sizeof(AlterSystemFile));
  EXPECT_EQ(LoadRecord<int32_t>(&bytes[4]), 1);
  EXPECT_EQ(LoadRecord<int64_t>(&bytes[588]), 1073741824);
}

TEST_F(SystemStatementsTest, SetKillActivateAndStorage) {
  ASSERT_EQ(Parse("ALTER SYSTEM SET p = 3"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, kSystemActionSetParameter);
  // The value starts at 47 and an int takes 4 bytes, which gives 51. The name starts at 7 and has
  // to end, with its NUL, before 47.
  EXPECT_EQ(SizeOf(Alter().detail, 0), 51u);
  std::vector<uint8_t> bytes = Bytes(Alter().detail, 51);
  EXPECT_EQ(bytes[0], kStoredInt);
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[7]), "p");
  EXPECT_EQ(LoadRecord<int32_t>(&bytes[47]), 3);

  ASSERT_EQ(Parse("ALTER SYSTEM KILL SESSION 42"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, 18);
  // KILL shares the 51-byte layout of SET, so the session number sits where an integer parameter
  // has its value.
  bytes = Bytes(Alter().detail, 51);
  EXPECT_EQ(LoadRecord<int32_t>(&bytes[47]), 42);

  ASSERT_EQ(Parse("ALTER SYSTEM ACTIVATE STANDBY"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, 20);
  // This action has no operand, so detail stays 0 and there is no second record to read.
  EXPECT_EQ(+Alter().detail, 0u);

  // The keyword the parser takes is MOTHED; RefusedAlterSystemForms expects 509 for METHOD in the
  // same place.
  ASSERT_EQ(Parse("ALTER SYSTEM STORAGE 's' MOTHED 2 BUFFERSIZE 64"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, 250);
  EXPECT_STREQ(Alter().text, "s");
  const auto storage = Read<StorageMethodRecord>(Alter().detail);
  EXPECT_EQ(+storage.method, 2);
  EXPECT_EQ(+storage.buffer_size, 64);
}

// KILL writes ALTER SYSTEM KILL SESSION's record, with what it ends.
TEST_F(SystemStatementsTest, KillFormsEndTheSessionOrItsStatement) {
  struct Case {
    const char* sql;
    uint8_t scope;
    int32_t session;
  };
  const Case cases[] = {
      {"KILL 42", kKillConnection, 42},
      {"KILL CONNECTION 7", kKillConnection, 7},
      {"kill query 2147483647", kKillStatement, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    EXPECT_EQ(Head().statement_class, 32);
    EXPECT_EQ(Alter().alter_kind, kAdminGroupSystem);
    EXPECT_EQ(Alter().alter_sub_kind, kSystemActionKillSession);
    const std::vector<uint8_t> bytes = Bytes(Alter().detail, 51);
    // Byte 5 is what separates ending the connection from ending its statement; a bare KILL
    // carries the connection scope.
    EXPECT_EQ(bytes[5], c.scope);
    EXPECT_EQ(LoadRecord<int32_t>(&bytes[47]), c.session);
  }
  struct Refused {
    const char* sql;
    int32_t code;
    int32_t errorWord;
  };
  // 4294967338 is 2^32 + 42, so cutting it to 32 bits would end session 42; it has to be refused
  // instead. The word index counts from 0 and names the last word before the trouble: for KILL 1 2
  // it is 1, the first number.
  const Refused refused[] = {
      {"KILL CONNECTION", 509, 1},
      {"KILL x", 513, 0},
      {"KILL 1 2", 509, 1},
      {"KILL QUERY", 509, 1},
      {"KILL CONNECTION 4294967338", 513, 1},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(Parse(r.sql), r.code) << r.sql;
    EXPECT_EQ(parser_.errorWord, r.errorWord) << r.sql;
  }
}

TEST_F(SystemStatementsTest, RefusedAlterSystemForms) {
  struct Case {
    const char* sql;
    int32_t code;
    int32_t errorWord;
  };
  // The index is not placed alike in all forms. For KILL SESSION x it is 3, the word SESSION
  // before the bad operand, while for ACTIVATE STANDBY NOW it is 4, the surplus word itself.
  // 2147483648 is one more than an int32_t holds and is refused rather than wrapped.
  const Case cases[] = {
      {"ALTER SYSTEM SET p 3", 509, 4},
      {"ALTER SYSTEM SET p = x", 513, 4},
      {"ALTER SYSTEM SET p = 3 4", 509, 6},
      {"ALTER SYSTEM KILL CONNECTION 42", 509, 2},
      {"ALTER SYSTEM KILL SESSION x", 513, 3},
      {"ALTER SYSTEM KILL SESSION 4294967338", 513, 3},
      {"ALTER SYSTEM SET p = 2147483648", 513, 4},
      {"ALTER SYSTEM ACTIVATE STANDBY NOW", 509, 4},
      {"ALTER SYSTEM STORAGE 's' METHOD 2", 509, 3},
      {"ALTER SYSTEM STORAGE 's' MOTHED 2 BUFSIZE 64", 509, 5},
      {"ALTER SYSTEM FLUSH", 509, 1},
      {"ALTER SYSTEM DROP FILE 'x'", 821, 2},
      {"ALTER SYSTEM ADD DATAFILE", 509, 3},
      {"ALTER SYSTEM ADD DATAFILE f", 513, 3},
      {"ALTER SYSTEM ADD DATAFILE 'f' soon", 509, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
  }
  // A path is never cut to fit its field.
  EXPECT_EQ(Parse("ALTER SYSTEM ADD DATAFILE '" + std::string(256, 'p') + "'"), 513);
  // 255 characters and the terminating NUL fill the 256 bytes exactly, so this is the longest path
  // accepted.
  EXPECT_EQ(Parse("ALTER SYSTEM ADD DATAFILE '" + std::string(255, 'p') + "'"), 0);
}

TEST_F(SystemStatementsTest, DatabaseCharacterSetsAndCollations) {
  struct Case {
    const char* sql;
    uint8_t charset;
    uint8_t collation;
  };
  // Without clauses both ids are 33. A character set alone brings its own collation (latin1 gives
  // 8 and 48), a collation alone leaves the set at 33, and when both are named both are kept, even
  // gbk with utf8_bin. The name binary ends up with the default pair. The last text shows that
  // words inside version comments count as part of the statement.
  const Case cases[] = {
      {"CREATE DATABASE d", 33, 33},
      {"CREATE DATABASE IF NOT EXISTS d DEFAULT CHARACTER SET gbk", 28, 28},
      {"CREATE SCHEMA d COLLATE utf8_bin", 33, 83},
      {"CREATE DATABASE d CHARSET latin1", 8, 48},
      {"CREATE DATABASE d CHARACTER SET binary", 33, 33},
      {"CREATE DATABASE d CHARSET gbk COLLATE utf8_bin", 28, 83},
      {"CREATE DATABASE d CHARACTER SET = 'utf8mb4' COLLATE = utf8mb4_unicode_ci", 45, 224},
      {"CREATE DATABASE d ENCRYPTION = 'Y'", 33, 33},
      {"CREATE DATABASE /*!32312 IF NOT EXISTS*/ `d` /*!40100 DEFAULT CHARACTER SET utf8mb4 */", 45, 45},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    EXPECT_EQ(Head().statement_class, 33) << c.sql;
    EXPECT_STREQ(CreatedDatabase().name, "d") << c.sql;
    EXPECT_EQ(CreatedDatabase().charset, c.charset) << c.sql;
    EXPECT_EQ(CreatedDatabase().collation, c.collation) << c.sql;
  }
  ASSERT_EQ(Parse("CREATE DATABASE IF NOT EXISTS d DEFAULT CHARACTER SET gbk"), 0);
  // IF NOT EXISTS is kept in the options record as byte 66, not in the statement class.
  EXPECT_EQ(Bytes(Read<CreateRecord>(First()).definition, 68)[66], 1);
  // The name may be left out: CHARACTER is then read as the start of a clause, and the stored name
  // is empty.
  ASSERT_EQ(Parse("ALTER DATABASE CHARACTER SET utf8mb4"), 0);
  EXPECT_STREQ(AlteredDatabase().name, "");
  EXPECT_EQ(AlteredDatabase().charset, 45);
  EXPECT_EQ(AlteredDatabase().collation, 45);
  // A name without any clause is accepted too, and the record gets the same default of 33 that
  // CREATE uses.
  ASSERT_EQ(Parse("ALTER SCHEMA shop"), 0);
  EXPECT_STREQ(AlteredDatabase().name, "shop");
  EXPECT_EQ(AlteredDatabase().charset, 33);
}

TEST_F(SystemStatementsTest, UnknownNamesAreRefused) {
  struct Case {
    const char* sql;
    int32_t code;
    int32_t errorWord;
  };
  // The word index is the last word accepted, counted from 0: for DEFAULT COLLATE = nosuch it is
  // 5, the equals sign. ENCRYPTION is refused here for ALTER, though CREATE takes it.
  const Case cases[] = {
      {"CREATE DATABASE d CHARACTER SET nosuchset", 85, 4},
      {"CREATE DATABASE d COLLATE nosuch", kUnknownCollation, 3},
      {"ALTER DATABASE d DEFAULT COLLATE = nosuch", kUnknownCollation, 5},
      {"ALTER DATABASE d ENCRYPTION = 'Y'", 504, 2},
      {"CREATE DATABASE", 504, 1},
      {"CREATE DATABASE d CHARACTER utf8", 504, 3},
      {"CREATE DATABASE d CHARSET", 504, 3},
      {"CREATE DATABASE d ENGINE = x", 504, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.code) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
  }
  // Parsed again because the loop ended on another refusal; the session message must carry the
  // bare unknown name.
  EXPECT_EQ(Parse("CREATE DATABASE d COLLATE nosuch"), kUnknownCollation);
  EXPECT_EQ(session_.message, "nosuch");
}

TEST_F(SystemStatementsTest, Tablespaces) {
  ASSERT_EQ(Parse("CREATE TABLESPACE ts ADD DATAFILE 'ts.dbf' INITIAL_SIZE = 64M"), 0);
  // CREATE TABLESPACE writes the action and record of ALTER SYSTEM ADD with a file, so the two
  // share one form for whatever reads them.
  EXPECT_EQ(Alter().alter_sub_kind, kSystemActionAddFile);
  EXPECT_EQ(File().file_type, kDataFile);
  EXPECT_STREQ(File().new_path, "ts.dbf");
  EXPECT_STREQ(File().tablespace_name, "ts");
  EXPECT_EQ(+File().size, 67108864);
  ASSERT_EQ(Parse("CREATE TABLESPACE ts ADD DATAFILE 'ts.dbf' ENGINE = InnoDB"), 0);
  // With no INITIAL_SIZE the size is 256M, 256 * 1024 * 1024 = 268435456; ENGINE has no part in
  // it.
  EXPECT_EQ(+File().size, 268435456);
  EXPECT_EQ(Parse("CREATE TABLESPACE ts ADD LOGFILE 'x'"), 504);
  EXPECT_EQ(parser_.errorWord, 3);

  ASSERT_EQ(Parse("ALTER TABLESPACE ts RENAME TO ts2"), 0);
  EXPECT_EQ(Alter().alter_sub_kind, kSystemActionRenameTablespace);
  // A rename reuses the file record: the old name is in tablespace_name and the new one in
  // new_path, although it is no path.
  EXPECT_STREQ(File().tablespace_name, "ts");
  EXPECT_STREQ(File().new_path, "ts2");
  EXPECT_EQ(+File().state, 1);
  ASSERT_EQ(Parse("ALTER TABLESPACE ts ENGINE = x"), 0);
  // The ENGINE form is accepted but leaves class 0 instead of the 32 of the ALTER SYSTEM forms.
  EXPECT_EQ(Head().statement_class, 0);
  // Adding a file through ALTER TABLESPACE has its own code, apart from the 509 for a malformed
  // RENAME.
  EXPECT_EQ(Parse("ALTER TABLESPACE ts ADD DATAFILE 'f'"), 99);
  EXPECT_EQ(Parse("ALTER TABLESPACE ts RENAME ts2"), 509);
}

}  // namespace
}  // namespace trelun::testing
