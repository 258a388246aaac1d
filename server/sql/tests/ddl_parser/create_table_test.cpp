// CREATE TABLE: head and forms, table options, keys, CHECK constraints, key
// paths and the refusals of names and counts.
#include <gtest/gtest.h>

#include "core/session/query_records.h"
#include "core/text/text_field.h"

#include <cstring>
#include <string>

#include "server/sql/front/index_path.h"
#include "server/sql/tests/ddl_parser/ddl_fixture.h"

namespace trelun {
namespace {

using CreateTableTest = testing::DdlFixture;

TEST_F(CreateTableTest, HeadNamesAndDatabases) {
  // Number 7 belongs to the session's database. The qualified db2.t has to give 9 instead, and the
  // unqualified t further down falls back to 7.
  session_.database = 7;
  ASSERT_EQ(Parse("CREATE TABLE IF NOT EXISTS db2.t (a INT)"), 0);
  EXPECT_EQ(Create().kind, 8);
  EXPECT_EQ(Table().object_kind, 7);
  EXPECT_EQ(Table().storage, 2);
  EXPECT_EQ(Table().if_not_exists, 1);
  EXPECT_EQ(Table().database_number, 9);
  EXPECT_STREQ(Table().database_name, "db2");
  EXPECT_STREQ(Table().name, "t");
  EXPECT_EQ(Table().column_count, 1);
  EXPECT_EQ(Table().temporary, 0);

  ASSERT_EQ(Parse("CREATE TEMPORARY TABLE t (a INT)"), 0);
  EXPECT_EQ(Table().database_number, 7);
  EXPECT_STREQ(Table().database_name, "shop");
  EXPECT_EQ(Table().temporary, 1);

  // Without a current database the parse still succeeds and leaves number 0 with an empty name, so
  // a reader of the record has to be ready for both.
  session_.database = 0;
  ASSERT_EQ(Parse("CREATE TABLE t (a INT)"), 0);
  EXPECT_EQ(Table().database_number, 0);
  EXPECT_STREQ(Table().database_name, "");

  EXPECT_EQ(Parse("CREATE TABLE db1.t (a INT)"), 1523);
  // The refusal carries the name of the database, without the table's.
  EXPECT_EQ(session_.message, "db1");
  EXPECT_EQ(Parse("CREATE TABLE IF EXISTS t (a INT)"), 504);
  EXPECT_EQ(Parse("CREATE TABLE , (a INT)"), 510);
  EXPECT_EQ(Parse("CREATE TABLE t"), 504);
}

// LIKE may stand bare or in parentheses, with or without a database, and the record comes out the
// same. A word left over after the source table is refused in both spellings.
TEST_F(CreateTableTest, LikeAndSelectForms) {
  struct Case {
    const char* sql;
    int32_t rc;
    const char* likeDatabase;
    const char* likeTable;
  };
  const Case likes[] = {
      {"CREATE TABLE t LIKE s", 0, "", "s"},
      {"CREATE TABLE t LIKE db.s", 0, "db", "s"},
      {"CREATE TABLE t (LIKE db.s)", 0, "db", "s"},
      {"CREATE TABLE t LIKE s x", 504, nullptr, nullptr},
      {"CREATE TABLE t (LIKE s x)", 504, nullptr, nullptr},
  };
  for (const Case& row : likes) {
    ASSERT_EQ(Parse(row.sql), row.rc) << row.sql;
    // Refused rows hold null names, so the loop moves on before they are compared.
    if (row.rc != 0) continue;
    EXPECT_EQ(Table().like, 1);
    // Empty for an unqualified source: the session's database is not filled in here.
    EXPECT_STREQ(Table().like_database, row.likeDatabase);
    EXPECT_STREQ(Table().like_table, row.likeTable);
  }
  // A select list has to give different columns: a, a is refused, while a, a + 1 passes. A star
  // cannot be followed by more columns, and a second source table is refused too.
  const std::pair<const char*, int32_t> selects[] = {
      {"CREATE TABLE t AS SELECT a, b FROM s", 0},
      {"CREATE TABLE t SELECT * FROM s", 0},
      {"CREATE TABLE t (SELECT a FROM s)", 0},
      {"CREATE TABLE t (a INT) ENGINE = InnoDB IGNORE SELECT a FROM s", 0},
      {"CREATE TABLE t SELECT a + 1 FROM s", 0},
      {"CREATE TABLE t SELECT a, a + 1 FROM s", 0},
      {"CREATE TABLE t SELECT *, a FROM s", 504},
      {"CREATE TABLE t SELECT a, a FROM s", 504},
      {"CREATE TABLE t SELECT a FROM s, u", 504},
      {"CREATE TABLE t AS x", 504},
  };
  for (const auto& [sql, rc] : selects) {
    ASSERT_EQ(Parse(sql), rc) << sql;
    if (rc != 0) continue;
    EXPECT_EQ(Table().as_select, 1) << sql;
    // The handle has to lead to a parsed query, since 0 would mean that none was kept.
    EXPECT_NE(+Table().query_block, 0u) << sql;
  }
}

// One statement mixes options with and without the equals sign, so that reading one must not
// swallow the start of the next.
TEST_F(CreateTableTest, TableOptions) {
  ASSERT_EQ(Parse("CREATE TABLE t (a INT) ENGINE = InnoDB AUTO_INCREMENT = 10 ROW_FORMAT = COMPACT PACK_KEYS "
                  "DEFAULT INSERT_METHOD LAST CHECKSUM 1 MAX_ROWS 5 MIN_ROWS = 2 INITRANS 8 COMMENT 'hello' "
                  "PASSWORD = '12345678901234' TREEFILE = 'idx1' DATAFILE 'd1' KVFILE 'k1' COLLATE utf8_bin"),
            0);
  // The numbers and short strings sit in the table's record, while the file names are arena texts
  // reached from the statement's record through Create().
  const CreateTableRecord table = Table();
  EXPECT_EQ(+table.auto_increment, 10);
  EXPECT_EQ(table.row_format, 2);
  EXPECT_EQ(table.pack_keys, 2);
  EXPECT_EQ(table.insert_method, 2);
  EXPECT_EQ(table.checksum, 1);
  EXPECT_EQ(+table.max_rows, 5);
  EXPECT_EQ(+table.min_rows, 2);
  EXPECT_EQ(table.initrans, 8);
  EXPECT_STREQ(table.comment, "hello");
  // 14 characters fit; the list of refusals below has 16, which do not.
  EXPECT_STREQ(table.password, "12345678901234");
  EXPECT_EQ(table.collation, 83);
  EXPECT_EQ(Text(Create().tree_file), "idx1");
  EXPECT_EQ(Text(Create().data_file), "d1");
  EXPECT_EQ(Text(Create().key_value_file), "k1");

  ASSERT_EQ(Parse("CREATE TABLE t (a INT) TREEFILE='idx1'"), 0);
  EXPECT_EQ(Text(Create().tree_file), "idx1");
  // The handle of a file option that was not given is 0. The statement before had a DATAFILE, so a
  // value carried over from it would show here.
  EXPECT_EQ(+Create().data_file, 0u);

  // INITRANS gives 512 both for 300 and for a word. File options want quoted text and give 513
  // without it. Options are separated by blanks, so a comma between two of them is refused.
  const std::pair<const char*, int32_t> refusals[] = {
      {"CREATE TABLE t (a INT) INITRANS 300", 512},
      {"CREATE TABLE t (a INT) INITRANS x", 512},
      {"CREATE TABLE t ENGINE = x", 504},
      {"CREATE TABLE t (a INT) ENGINE", 504},
      {"CREATE TABLE t (a INT) UNION = (a, b)", 504},
      {"CREATE TABLE t (a INT) PASSWORD '1234567890123456'", 504},
      {"CREATE TABLE t (a INT) TREEFILE idx1", 513},
      {"CREATE TABLE t (a INT) COMPRESSION 'fast'", 504},
      {"CREATE TABLE t (a INT) ENGINE = InnoDB, COMMENT 'x'", 504},
      {"CREATE TABLE t (a INT) DEFAULT ENGINE x", 504},
  };
  for (const auto& [sql, rc] : refusals) EXPECT_EQ(Parse(sql), rc) << sql;
}

TEST_F(CreateTableTest, CommentsAreCutWhereACharacterBegins) {
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "\xE5\x90\x8D";  // 90 bytes
  ASSERT_EQ(Parse("CREATE TABLE t (a INT COMMENT '" + chinese + "') COMMENT '" + chinese + "'"), 0);
  // 63 bytes is the longest comment kept, and as 63 = 21 * 3 the cut falls exactly between two
  // characters.
  EXPECT_EQ(std::string(Columns()[0].comment), chinese.substr(0, 63));
  EXPECT_EQ(std::string(Table().comment), chinese.substr(0, 63));
  ASSERT_EQ(Parse("CREATE TABLE t (a INT COMMENT 'x" + chinese + "')"), 0);
  // The leading x shifts each character by one byte. A cut at 63 would split the 21st, so 20 whole
  // ones remain: 1 + 60 = 61 bytes.
  EXPECT_EQ(std::string(Columns()[0].comment), "x" + chinese.substr(0, 60));
}

TEST_F(CreateTableTest, TableCharsetReachesColumnsWithoutTheirOwn) {
  // The option comes after the body, so the columns have been read before their set is known and
  // have to be filled in afterwards. Column a takes 28, b keeps the 33 it named, and the INT keeps
  // 63 because it is no text.
  ASSERT_EQ(Parse("CREATE TABLE t (a VARCHAR(5), b CHAR(2) CHARACTER SET utf8, c INT) DEFAULT CHARSET=gbk"), 0);
  const auto columns = Columns();
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].charset, 28);
  EXPECT_EQ(columns[1].charset, 33);
  EXPECT_EQ(columns[2].charset, 63);
  EXPECT_EQ(Table().charset, 28);
  ASSERT_EQ(Parse("CREATE TABLE t (a INT, b VARCHAR(20) NOT NULL)"), 0);
  EXPECT_EQ(Columns()[1].number, 2);
  // With no set on the column or the table the field stays 0 instead of taking a default.
  EXPECT_EQ(Columns()[1].charset, 0);
  EXPECT_EQ(Columns()[1].nullable, 0);
}

// Codes tell the places apart: a comma before the closing parenthesis gives 504, but a text that
// ends after a comma, or a second column without a comma, gives 806. Column names are compared
// without regard to case, so a and A clash.
TEST_F(CreateTableTest, BodyShape) {
  const std::pair<const char*, int32_t> cases[] = {
      {"CREATE TABLE t (a INT,)", 504},
      {"CREATE TABLE t ()", 504},
      {"CREATE TABLE t (a INT, KEY k (a),)", 504},
      {"CREATE TABLE t (a INT", 504},
      {"CREATE TABLE t (a INT,", 806},
      {"CREATE TABLE t (a INT b INT)", 806},
      {"CREATE TABLE t (a INT, SPATIAL KEY (a))", 504},
      {"CREATE TABLE t (a INT, FOREIGN (a) REFERENCES p (x))", 504},
      {"CREATE TABLE t (a INT, PRIMARY (a))", 504},
      {"CREATE TABLE t (a INT, a BIGINT)", 810},
      {"CREATE TABLE t (a INT, A BIGINT)", 810},
      // Foreign keys are refused as not supported, never left out.
      {"CREATE TABLE t (a INT, FOREIGN KEY (a) REFERENCES p (x))", 10107},
      {"CREATE TABLE t (a INT, CONSTRAINT f FOREIGN KEY (a) REFERENCES p (x))", 10107},
  };
  for (const auto& [sql, rc] : cases) EXPECT_EQ(Parse(sql), rc) << sql;
  // Parsed once more because session_.message belongs to the latest statement, and the loop ended
  // on another refusal.
  EXPECT_EQ(Parse("CREATE TABLE t (a INT, a BIGINT)"), 810);
  EXPECT_EQ(session_.message, "a");
}

// Three ranges are checked: up to 32 bytes is accepted, 33 to 64 gives 526, and anything longer
// gives 528.
TEST_F(CreateTableTest, ColumnNameLimits) {
  const std::string name32(32, 'n');
  ASSERT_EQ(Parse("CREATE TABLE t (" + name32 + " INT)"), 0);
  // The length is passed explicitly, since reading up to a NUL would run past a full field.
  EXPECT_EQ(std::string(Columns()[0].name, 32), name32);  // the field holds it without a NUL
  const std::string ascii33(33, 'n');
  // 11 Chinese characters: 33 bytes of UTF-8.
  std::string chinese;
  // 11 * 3 = 33: the limit counts bytes, so a name of 11 characters is already too long.
  for (int i = 0; i < 11; ++i) chinese += "\xE5\x90\x8D";
  const std::string long70(70, 'x');
  for (const std::string& name : {ascii33, chinese, std::string("`") + ascii33 + "`"}) {
    EXPECT_EQ(Parse("CREATE TABLE t (" + name + " INT)"), 526) << name;
    // Backquotes count neither toward the length nor in the message, so the quoted name is
    // reported bare.
    EXPECT_EQ(session_.message, name[0] == '`' ? ascii33 : name);
  }
  // Past 64 bytes, MySQL's own bound, "Identifier name '…' is too long" names it whole.
  EXPECT_EQ(Parse("CREATE TABLE t (" + long70 + " INT)"), 528);
  EXPECT_EQ(session_.message, long70);
  // Exactly 64 bytes still belongs to the middle range; the other code starts at 65.
  EXPECT_EQ(Parse("CREATE TABLE t (" + std::string(64, 'x') + " INT)"), 526);
  EXPECT_EQ(session_.message, std::string(64, 'x'));
}

// Column numbers are one byte and 255 marks no column: 254 columns are the
// most, one more is "too many columns", not a syntax error.
TEST_F(CreateTableTest, ColumnCount) {
  std::string body;
  // Builds "c1 INT, c2 INT, ..." with the separator in front of each column but the first, so that
  // more columns can be appended below.
  for (int i = 1; i <= 254; ++i) body += (i > 1 ? ", c" : "c") + std::to_string(i) + " INT";
  ASSERT_EQ(Parse("CREATE TABLE t (" + body + ")"), 0);
  EXPECT_EQ(Table().column_count, 254);
  EXPECT_EQ(Columns().back().number, 254);
  EXPECT_EQ(Parse("CREATE TABLE t (" + body + ", c255 INT)"), kTooManyColumns);
  // Going over by two has to give the same code as by one; a count that wrapped in its byte would
  // be 0 here.
  EXPECT_EQ(Parse("CREATE TABLE t (" + body + ", c255 INT, c256 INT)"), kTooManyColumns);
}

TEST_F(CreateTableTest, KeyTypes) {
  // A single column gives a type of its own, such as 11 for INT or 12 for BIGINT. Several columns
  // give 15, or 28 once one of them is text. HASH changes the type of a single INT to 1 and of
  // CHAR(8) to 4, but has no effect on a key of two columns, which stays 15.
  const std::pair<const char*, uint8_t> cases[] = {
      {"a INT, KEY (a)", 11},
      {"a BIGINT, KEY (a)", 12},
      {"a DOUBLE, KEY (a)", 13},
      {"a DECIMAL(10, 2), KEY (a)", 15},
      {"a VARCHAR(10), KEY (a)", 28},
      {"a INT, b INT, KEY (a, b)", 15},
      {"a INT, b VARCHAR(5), KEY (a, b)", 28},
      {"t TEXT, FULLTEXT (t)", 25},
      {"t TEXT, FULLTEXT2 (t(10))", 18},
      {"a INT, KEY USING HASH (a)", 1},
      // The method after the name or after the columns asks the same.
      {"a INT, KEY k USING HASH (a)", 1},
      {"a INT, KEY k (a) USING HASH", 1},
      {"c CHAR(8), UNIQUE KEY (c) USING HASH", 4},
      {"a INT, KEY (a) USING BTREE", 11},
      {"a INT, b INT, KEY (a, b) USING HASH", 15},
      {"a INT UNIQUE", 11},
  };
  for (const auto& [body, type] : cases) {
    const std::string sql = std::string("CREATE TABLE t (") + body + ")";
    ASSERT_EQ(Parse(sql), 0) << sql;
    // Stops the test unless there is exactly one key, as the next check indexes the vector.
    ASSERT_EQ(Keys().size(), 1u) << sql;
    EXPECT_EQ(Keys()[0].key_type, type) << sql;
  }
}

TEST_F(CreateTableTest, KeyDefinitions) {
  ASSERT_EQ(Parse("CREATE TABLE t (a INT, b VARCHAR(10), PRIMARY KEY (a, b))"), 0);
  auto key = Keys().at(0);
  EXPECT_EQ(key.uniqueness, 1);
  // Columns are kept by number, counted from 1 in the order of the body.
  EXPECT_EQ(key.columns[0], 1);
  EXPECT_EQ(key.columns[1], 2);
  EXPECT_EQ(key.key_type, 28);

  // The chain holds the most recent key first.
  ASSERT_EQ(Parse("CREATE TABLE t (a INT UNIQUE, KEY k (a), UNIQUE KEY u (a))"), 0);
  // Read backwards against the text: u was written last and comes first, and the UNIQUE on column
  // a was made first and comes last.
  const auto keys = Keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_STREQ(keys[0].name, "u");
  EXPECT_EQ(keys[0].uniqueness, 2);
  EXPECT_STREQ(keys[1].name, "k");
  EXPECT_EQ(keys[1].uniqueness, 0);
  // A key made by a column attribute has no name yet at this stage.
  EXPECT_STREQ(keys[2].name, "");
  EXPECT_EQ(keys[2].uniqueness, 2);

  ASSERT_EQ(Parse("CREATE TABLE t (a INT PRIMARY KEY)"), 0);
  EXPECT_EQ(Keys().at(0).uniqueness, 1);
  // PRIMARY KEY clears the flag even though NOT NULL was not written.
  EXPECT_EQ(Columns()[0].nullable, 0);

  // SERIAL is BIGINT UNSIGNED NOT NULL AUTO_INCREMENT UNIQUE; SERIAL
  // DEFAULT VALUE the attributes alone.
  for (const char* sql : {"CREATE TABLE t (id SERIAL, b INT)", "CREATE TABLE t (id INT SERIAL DEFAULT VALUE, b INT)"}) {
    SCOPED_TRACE(sql);
    ASSERT_EQ(Parse(sql), 0);
    ASSERT_EQ(Keys().size(), 1u);
    EXPECT_EQ(Keys()[0].uniqueness, 2);
    EXPECT_EQ(Keys()[0].columns[0], 1);
    const ColumnDefinition id = Columns()[0];
    EXPECT_EQ(id.nullable, 0);
    EXPECT_EQ(id.auto_increment, 1);
    // Character 19 is the first one of the type: "CREATE TABLE t (id " takes positions 0 to 18. An
    // S means SERIAL, which brings its own type 8; otherwise it is INT, which keeps type 3 and
    // stays signed.
    EXPECT_EQ(id.type_code, sql[19] == 'S' ? 8 : 3);
    EXPECT_EQ(id.is_unsigned, sql[19] == 'S' ? 1 : 0);
    // The attributes must not leak into the column that follows.
    EXPECT_EQ(Columns()[1].nullable, 1);
  }
  // Only the refusal is fixed for these three, not its code, so another error would pass as well.
  EXPECT_NE(Parse("CREATE TABLE t (id SERIAL, x SERIAL)"), 0);
  EXPECT_NE(Parse("CREATE TABLE t (v VARCHAR(3) SERIAL DEFAULT VALUE)"), 0);
  EXPECT_NE(Parse("CREATE TABLE t (id INT SERIAL DEFAULT)"), 0);

  ASSERT_EQ(Parse("CREATE TABLE t (t TEXT, KEY (t(10)))"), 0);
  // The prefix length stands at the same index as its column.
  EXPECT_EQ(+Keys().at(0).prefixes[0], 10);
  ASSERT_EQ(Parse("CREATE TABLE t (a INT, KEY (a) SEPARATOR BY '|')"), 0);
  const uint8_t* separators = arena_.ConvertOffset2Addr(Keys().at(0).separators);
  ASSERT_NE(separators, nullptr);
  // The separator is stored as three bytes: a leading 3, the character and a 0.
  EXPECT_EQ(separators[0], 3);
  EXPECT_EQ(separators[1], '|');
  EXPECT_EQ(separators[2], 0);

  ASSERT_EQ(Parse("CREATE TABLE t (a INT, KEY ($.\"name\"(VARCHAR)))"), 0);
  key = Keys().at(0);
  // A key over a path has 254 in place of a column's number, and its steps are reached through
  // path.
  EXPECT_EQ(key.columns[0], 254);
  EXPECT_EQ(key.key_type, 28);
  EXPECT_EQ(+Read<IndexPathHead>(key.path).count, 1);
  ASSERT_EQ(Parse("CREATE TABLE t (a INT, KEY ($.\"n\"(INT)), KEY ($.\"m\"))"), 0);
  // Index 1 is the key written first, with INT giving 11. The one without a type gets 28, the same
  // as VARCHAR above.
  EXPECT_EQ(Keys().at(1).key_type, 11);
  EXPECT_EQ(Keys().at(0).key_type, 28);
}

TEST_F(CreateTableTest, KeyRefusals) {
  // Gives nine columns for the bound on key parts: eight are accepted and nine give 521. It ends
  // in a comma so that a KEY can follow directly.
  const std::string nine = "a1 INT, a2 INT, a3 INT, a4 INT, a5 INT, a6 INT, a7 INT, a8 INT, a9 INT, ";
  // Key names are compared with regard to case, so K1 and k1 can stand together, unlike column
  // names. A TEXT column needs a prefix above 0, as t and t(0) both give 524; FULLTEXT takes the
  // column whole and also escapes the bound that refuses a prefix of 4000 elsewhere.
  const std::pair<std::string, int32_t> cases[] = {
      {"a INT PRIMARY KEY, PRIMARY KEY (a)", 818},
      {"a INT, b INT, PRIMARY KEY (a), PRIMARY KEY (b)", 818},
      {"a INT, b INT, KEY k1 (a), KEY k1 (b)", 809},
      {"a INT, b INT, KEY K1 (a), KEY k1 (b)", 0},
      {"t TEXT, KEY (t)", 524},
      {"t TEXT, KEY (t(0))", 524},
      {"t TEXT, FULLTEXT (t)", 0},
      {"t TEXT, SUFFIX2 KEY (t)", 524},
      {"c VARCHAR(5000), KEY (c(4000))", 504},
      {"c VARCHAR(5000), FULLTEXT (c(4000))", 0},
      {"c VARCHAR(5000), SUFFIX2 (c(4000))", 504},
      {nine + "KEY (a1, a2, a3, a4, a5, a6, a7, a8)", 0},
      {nine + "KEY (a1, a2, a3, a4, a5, a6, a7, a8, a9)", 521},
      {"a INT, KEY (b)", 807},
      {"a INT, KEY USING HASH (a)", 0},
      {"a INT, KEY k USING HASH (a)", 0},
      {"a INT, KEY k USING (a)", 821},
      {"a INT, KEY USING SPHERE (a)", 821},
      {"a INT, KEY (a) USING R_TREE", 504},
      {"a INT, KEY (a) USING BTREE", 0},
      {"a INT, KEY (a, $.\"x\"(INT))", 504},
      {"a INT, KEY ($.\"x\"(FLOAT))", 504},
      {"a INT, KEY (a", 504},
      {"a INT, KEY k", 806},
      {"a INT, KEY (a) SEPARATOR BY x", 504},
      {"a BLOB, KEY (a(10))", 318},
      {"a INT, KEY (a) COMMENT 'x'", 0},
      {"a INT, KEY (a) BLOCKSIZE 4096 KEY_BLOCK_SIZE = 8 COMMENT 'x'", 0},
      {"a INT, KEY (a) TREEFILE 't.dat' ALGORITHM = INPLACE", 0},
      {"a INT, KEY (a) TREEFILE ''", 513},
      {"a INT, KEY (a) BLOCKSIZE", 504},
      {"a INT, KEY (a) SEPARATOR BY ',' SEPARATOR BY ';'", 504},
      // A word that is no option of the element before the "," or ")".
      {"a INT, KEY ka (a) FOOBAR", 504},
      {"a INT, KEY ka (a) FOOBAR, b INT", 504},
      {"a INT, KEY ka (a) COMMENT 'x' FOOBAR", 504},
      {"a INT, UNIQUE KEY ua (a) FOOBAR", 504},
      {"a INT, PRIMARY KEY (a) FOOBAR", 504},
      {"a INT, KEY ka (a) USING BTREE FOOBAR", 504},
      {"a INT, CHECK (a > 0) FOOBAR", 504},
      {"a INT, KEY ka (a), b INT", 0},
      {"a INT, CHECK (a > 0), KEY (a)", 0},
  };
  for (const auto& [body, rc] : cases) {
    const std::string sql = "CREATE TABLE t (" + body + ")";
    // EXPECT_EQ rather than ASSERT_EQ, so one wrong row does not hide the ones after it.
    EXPECT_EQ(Parse(sql), rc) << sql;
  }
}

// CONSTRAINT c before UNIQUE names the key c when the key has no name of
// its own, up to 64 bytes (the field then full, without a NUL); a longer
// name is refused, and so is one of 64 for a CHECK, whose record keeps a NUL.
TEST_F(CreateTableTest, ConstraintNamesAKeyUpToSixtyFourBytes) {
  // The last letter differs from the rest, so a name cut at 63 bytes would not compare equal.
  const std::string n64 = std::string(63, 'c') + "z";
  // Cut to 64 bytes this would be n64 again, a valid name, so only a check of the full length
  // refuses it.
  const std::string n65 = n64 + "y";
  const struct {
    std::string body;
    int32_t rc;
    std::string key;  // the last key's name
  } cases[] = {
      {"a INT, CONSTRAINT cu UNIQUE (a)", 0, "cu"},
      {"a INT, CONSTRAINT cu UNIQUE KEY (a)", 0, "cu"},
      {"a INT, CONSTRAINT cu UNIQUE KEY ku (a)", 0, "ku"},
      {"a INT, CONSTRAINT " + n64 + " UNIQUE (a)", 0, n64},
      {"a INT, CONSTRAINT `" + n64 + "` UNIQUE INDEX (a)", 0, n64},
      // A primary key is PRIMARY whatever its constraint is called (the binder names it).
      {"a INT, CONSTRAINT cp PRIMARY KEY (a)", 0, ""},
      {"a INT, CONSTRAINT UNIQUE (a)", 0, ""},
      {"a INT, CONSTRAINT cu UNIQUE (a), KEY cu (a)", 809, ""},
      {"a INT, CONSTRAINT " + n65 + " UNIQUE (a)", 528, ""},
      {"a INT, CONSTRAINT `" + n65 + "` PRIMARY KEY (a)", 528, ""},
      {"a INT, CONSTRAINT " + n64 + " CHECK (a > 0)", 528, ""},
  };
  // A name taken from CONSTRAINT counts like one written on the key: UNIQUE under cu followed by
  // KEY cu gives 809. The key's own name wins if both are there, as with ku.
  for (const auto& c : cases) {
    const std::string sql = "CREATE TABLE t (" + c.body + ")";
    ASSERT_EQ(Parse(sql), c.rc) << sql;
    if (c.rc != 0) continue;
    const auto keys = Keys();
    ASSERT_FALSE(keys.empty()) << sql;
    // Reads no further than the field itself; a plain C string read would run on past a name of 64
    // bytes.
    const std::string name(ReadTextField(keys[0].name));
    EXPECT_EQ(name, c.key) << sql;
  }
}

TEST_F(CreateTableTest, CheckConstraints) {
  // Mixes checks on columns with checks of the table, since all of them have to end up in one
  // chain.
  ASSERT_EQ(Parse("CREATE TABLE t (a INT CHECK (a > 0), CONSTRAINT c1 CHECK (a < 9), b INT CONSTRAINT c2 CHECK (b),"
                  " CHECK ((a <> b)) ENFORCED)"),
            0);
  const auto checks = Checks();
  ASSERT_EQ(checks.size(), 4u);
  // Unnamed ones are named as MySQL names them: by their count among the
  // unnamed.
  const char* const names[] = {"t_chk_1", "c1", "c2", "t_chk_2"};
  const char* const texts[] = {"a > 0", "a < 9", "b", "(a <> b)"};
  // The checks between the columns do not count as columns.
  EXPECT_EQ(Table().column_count, 2);
  // Unlike the keys, the checks are chained in the order they were written. The loop follows the
  // handles because each condition's text is found relative to its record.
  for (uint32_t h = Table().first_check, k = 0; h != 0; h = Read<CheckConstraintRecord>(h).next, ++k) {
    const auto check = Read<CheckConstraintRecord>(h);
    EXPECT_STREQ(check.name, names[k]);
    // No expression tree is made at this stage, so the text is all there is to read.
    EXPECT_EQ(+check.condition, 0u);
    // The condition's text as written, with its NUL, follows the record.
    EXPECT_EQ(Text(h + sizeof check), texts[k]);
    // Counts the NUL: "a > 0" is 5 bytes and gives 6.
    EXPECT_EQ(+check.area_size, static_cast<int32_t>(std::strlen(texts[k]) + 1));
  }
  EXPECT_EQ(Parse("CREATE TABLE t (a INT, CHECK a > 0)"), 504);
  // The closing parenthesis ends the inner pair around 0, so the outer one is still open when the
  // text ends.
  EXPECT_EQ(Parse("CREATE TABLE t (a INT, CHECK (a > (0)"), 504);
  EXPECT_EQ(Parse("CREATE TABLE t (a INT, CHECK ())"), 504);
  // A name must follow CONSTRAINT here; the comma in its place gives 510, the same code as a comma
  // for the table's name.
  EXPECT_EQ(Parse("CREATE TABLE t (a INT CONSTRAINT , CHECK (a))"), 510);
}

TEST_F(CreateTableTest, BuiltInClausesReadExpressionsAndQueries) {
  // Replaces the fixture's clause readers, so that DEFAULT, AS and SELECT go through the real ones
  // in this test.
  clauses_ = BuiltInDdlClauses();
  ASSERT_EQ(Parse("CREATE TABLE t (a INT DEFAULT 1, b INT AS (a + 1) STORED, c DATETIME DEFAULT NOW())"), 0);
  EXPECT_EQ(Table().column_count, 3);
  // The incomplete sum fails with 515, which shows that the expression itself is read and not just
  // skipped to its closing parenthesis.
  EXPECT_EQ(Parse("CREATE TABLE t (a INT DEFAULT (1 +))"), 515);
  // A CHECK's condition is kept as text; the binder reads it.
  EXPECT_EQ(Parse("CREATE TABLE t (a INT, CHECK (a > 1))"), 0);
  EXPECT_EQ(Parse("CREATE TABLE t (a INT, FOREIGN KEY (a) REFERENCES p (a))"), kForeignKeyNotSupported);
  EXPECT_EQ(Parse("CREATE TABLE t AS SELECT a FROM s"), 0);
  EXPECT_EQ(Read<QueryBlock>(Table().query_block).from_count, 1);
  // The SELECT's own text is kept for the INSERT that fills the table.
  for (const char* sql : {"CREATE TABLE t AS SELECT a FROM s", "CREATE TABLE t SELECT a FROM s ;",
                          "CREATE TABLE t (x INT) AS (SELECT a FROM s)", "CREATE TABLE t (SELECT a FROM s )"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    // The four spellings give one text: AS, the parentheses, the closing semicolon and the blanks
    // around the query are all left out.
    EXPECT_EQ(Text(Table().select_text), "SELECT a FROM s") << sql;
    EXPECT_EQ(Table().as_select, 1) << sql;
  }
  EXPECT_EQ(Parse("CREATE TABLE t (a INT, KEY (a))"), 0);
  EXPECT_EQ(Parse("CREATE DATABASE d"), 0);
  parser_.parsers = nullptr;  // the statement entry's own table
  EXPECT_EQ(Parse("CREATE TABLE t (a INT PRIMARY KEY, b VARCHAR(3))"), 0);
  EXPECT_EQ(Table().column_count, 2);
}

TEST_F(CreateTableTest, IndexPaths) {
  struct Case {
    const char* path;
    int32_t rc;
    // A subscript behind a key belongs to that key's step, so $."a"."b"[2] has 2 steps and not 3.
    // One without a key, as in $[ANY], makes a step of its own, and $ alone has none.
    uint8_t steps;
  };
  const Case cases[] = {
      {"$.\"a\".\"b\"[2]", 0, 2},
      {"$[ANY]", 0, 1},
      {"$", 0, 0},
      {"$.a", 8502, 0},
      {"$.\"a\"[ANY].\"b\"[ANY]", 515, 0},
      {"$[32767]", 515, 0},
      {"$[-1]", 515, 0},
      {"$[1", 515, 0},
      {"$.", 515, 0},
      {"$ x", 515, 0},
  };
  for (const Case& row : cases) {
    Rebind();
    uint8_t* head = nullptr;
    uint32_t headHandle = 0;
    ASSERT_EQ(AllocRecord(arena_, StatementRecord::kStatementHead, head, headHandle), 0);
    // SplitWords takes a pointer to writable characters, which the constant row.path cannot give,
    // so it works on the copy held in texts_.
    texts_.push_back(row.path);
    char* text = texts_.back().data();
    int32_t shared = 1;
    TokenList list;
    ASSERT_EQ(parser_.SplitWords(&text, static_cast<int32_t>(texts_.back().size()), &shared, 0, list), 0);
    const DdlTokens tokens(parser_, list);
    uint32_t path = 0;
    EXPECT_EQ(ParseIndexPath(tokens, 1, list.count, path), row.rc) << row.path;
    // A refused path leaves nothing to read behind the handle.
    if (row.rc == 0) {
      EXPECT_EQ(+Read<IndexPathHead>(path).count, row.steps) << row.path;
    }
  }
  // $."a"."b"[2], step by step.
  Rebind();
  uint8_t* head = nullptr;
  uint32_t headHandle = 0;
  ASSERT_EQ(AllocRecord(arena_, StatementRecord::kStatementHead, head, headHandle), 0);
  texts_.push_back("$.\"a\".\"b\"[2]");
  char* text = texts_.back().data();
  int32_t shared = 1;
  TokenList list;
  ASSERT_EQ(parser_.SplitWords(&text, static_cast<int32_t>(texts_.back().size()), &shared, 0, list), 0);
  uint32_t path = 0;
  ASSERT_EQ(ParseIndexPath(DdlTokens(parser_, list), 1, list.count, path), 0);
  const uint8_t* base = arena_.ConvertOffset2Addr(path);
  // The steps begin behind 4 bytes of head and take 8 bytes each, which puts the second one at 4 +
  // 8 = 12.
  const auto a = LoadRecord<IndexPathStep>(base + 4);
  const auto b = LoadRecord<IndexPathStep>(base + 12);
  // Here the length leaves out the NUL, unlike the lengths in an ENUM's value list.
  EXPECT_EQ(a.key_length, 1);
  EXPECT_EQ(a.has_subscript, 0);
  EXPECT_EQ(Text(a.key_text), "a");
  EXPECT_EQ(b.key_length, 1);
  // A flag of its own marks the subscript, so a subscript of 0 can be told from none at all.
  EXPECT_EQ(b.has_subscript, 1);
  EXPECT_EQ(+b.subscript, 2);
  EXPECT_EQ(Text(b.key_text), "b");
  // A key of 256 bytes does not fit its length byte.
  Rebind();
  // One more than the 255 a byte can hold; cut to a byte the length would be 0, so it has to be
  // checked before it is stored.
  texts_.push_back("$.\"" + std::string(256, 'k') + "\"");
  // Taken again after push_back, because the earlier pointer belongs to the text before this one.
  text = texts_.back().data();
  ASSERT_EQ(parser_.SplitWords(&text, static_cast<int32_t>(texts_.back().size()), &shared, 0, list), 0);
  EXPECT_EQ(ParseIndexPath(DdlTokens(parser_, list), 1, list.count, path), 515);
}

}  // namespace
}  // namespace trelun
