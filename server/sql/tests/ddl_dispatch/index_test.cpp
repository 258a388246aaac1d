// CREATE INDEX and the options after a key list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/front/index_path.h"
#include "server/sql/tests/ddl_dispatch/dispatch_fixture.h"

namespace trelun {
namespace {

using testing::Expected;
using testing::Put;

// Parses CREATE INDEX statements and checks the definition they leave. The way to it has three
// steps: First() gives a DdlObjectRecord, its detail an AlterAction with schema and table, and
// that action's detail the IndexDefinition with keys, method and options. The accessors walk this
// way anew on every call, so they show the latest parse and may be used only after one that
// succeeded. One test pins the record layout to the byte, and the others run tables of statements,
// checking stored fields for accepted ones and codes with error words for refused ones.
class IndexTest : public testing::DispatchFixture {
 protected:
  AlterAction Action() const { return Read<AlterAction>(Read<DdlObjectRecord>(First()).detail); }
  uint32_t IndexHandle() const { return Action().detail; }
  IndexDefinition Index() const { return Read<IndexDefinition>(IndexHandle()); }
};

TEST_F(IndexTest, RecordsAreByteExact) {
  ASSERT_EQ(Parse("CREATE INDEX i ON db1.t (a(10), b DESC)"), 0);
  EXPECT_EQ(Head().statement_class, 32);
  const DdlObjectRecord head = Read<DdlObjectRecord>(First());
  // The handle is taken from the record itself, because where the parser places the action is not
  // under test. All the other bytes are.
  EXPECT_EQ(Bytes(First(), sizeof(DdlObjectRecord)), Expected<DdlObjectRecord>([&](DdlObjectRecord& r) {
              r.alter_kind = 4;
              r.alter_sub_kind = 23;
              r.detail = head.detail;
            }));
  const uint32_t index = Action().detail;
  EXPECT_EQ(Bytes(head.detail, sizeof(AlterAction)), Expected<AlterAction>([&](AlterAction& a) {
              a.kind = 23;
              a.detail = index;
              // The schema is expected in the action only: the index definition below is compared
              // whole and names no database.
              Put(a.schema_name, "db1");
              Put(a.table_name, "t");
            }));
  const auto bytes = Bytes(index, sizeof(IndexDefinition));
  // Since the whole record is compared, a field set by the parser but not named here fails the
  // test. DESC after b is accepted and adds nothing to this list, and only the first column has a
  // prefix length.
  EXPECT_EQ(bytes, Expected<IndexDefinition>([](IndexDefinition& d) {
              d.object_kind = 1;
              Put(d.table_name, "t");
              Put(d.index_name, "i");
              Put(d.key_columns[0], "a");
              Put(d.key_columns[1], "b");
              d.prefixes[0] = 10;
            }));
  // The offsets the schema manager reads.
  EXPECT_EQ(bytes[12], 1);
  EXPECT_EQ(bytes[144], 't');
  EXPECT_EQ(bytes[208], 'i');
  // Key column names have slots of 32 bytes, so the first is at 336 and the second at 368.
  EXPECT_EQ(bytes[336], 'a');
  EXPECT_EQ(bytes[368], 'b');
  // A prefix length can be larger than a byte, as the 4000 stored in another test shows. Finding
  // 10 at the field's first byte means the low byte comes first.
  EXPECT_EQ(bytes[860], 10);
}

TEST_F(IndexTest, KindsMethodsAndTables) {
  struct Case {
    const char* sql;
    uint8_t uniqueness;
    uint8_t method;
    uint8_t part;
    const char* schema;
    const char* table;
  };
  // USING may stand before ON or after the key list, and it wins over the method FULLTEXT implies:
  // 2 becomes 3 with hash. In ON NODE g the word NODE is a kind and gives part 2, but directly
  // before the key list it is the table's own name and part is 0.
  const Case cases[] = {
      {"CREATE INDEX i ON t (a)", 0, 0, 1, "", "t"},
      {"CREATE UNIQUE KEY i ON t (a, b DESC)", 2, 0, 1, "", "t"},
      {"CREATE UNIQUE INDEX i ON t (a ASC)", 2, 0, 1, "", "t"},
      {"CREATE FULLTEXT INDEX i ON t (a)", 0, 2, 1, "", "t"},
      {"CREATE SUFFIX KEY i ON t (a)", 0, 2, 1, "", "t"},
      {"CREATE SUFFIX2 INDEX i ON t (a)", 0, 5, 1, "", "t"},
      {"CREATE FULLTEXT2 INDEX i ON t (a)", 0, 5, 1, "", "t"},
      {"CREATE FULLTEXT INDEX i USING hash ON t (a)", 0, 3, 1, "", "t"},
      {"CREATE INDEX i USING BTREE ON t (a)", 0, 1, 1, "", "t"},
      {"CREATE INDEX i USING r_tree ON t (a)", 0, 4, 1, "", "t"},
      {"CREATE INDEX i ON t (a) USING HASH", 0, 3, 1, "", "t"},
      {"CREATE INDEX i ON NODE g (a)", 0, 0, 2, "", "g"},
      {"CREATE INDEX i ON RELATION g (a)", 0, 0, 3, "", "g"},
      {"CREATE INDEX i ON db1 . NODE g (a)", 0, 0, 2, "db1", "g"},
      {"CREATE INDEX i ON NODE (a)", 0, 0, 0, "", "NODE"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    const IndexDefinition index = Index();
    EXPECT_EQ(index.uniqueness, c.uniqueness) << c.sql;
    EXPECT_EQ(index.method, c.method) << c.sql;
    EXPECT_EQ(index.object_kind, c.part) << c.sql;
    EXPECT_STREQ(index.table_name, c.table) << c.sql;
    // The table name is stored twice, in the action and in the definition, and the two have to
    // agree.
    EXPECT_STREQ(Action().table_name, c.table) << c.sql;
    EXPECT_STREQ(Action().schema_name, c.schema) << c.sql;
  }
}

// IF NOT EXISTS before the name asks that a key of that name already
// there be kept; an index may still be called IF.
TEST_F(IndexTest, IfNotExistsKeepsAKeyOfItsName) {
  struct Case {
    const char* sql;
    const char* name;
    uint8_t uniqueness;
    uint8_t keep;
  };
  const Case cases[] = {
      {"CREATE INDEX IF NOT EXISTS i ON t (a)", "i", 0, 1},
      {"CREATE UNIQUE INDEX IF NOT EXISTS u ON t (a)", "u", 2, 1},
      {"CREATE INDEX if ON t (a)", "if", 0, 0},
      {"CREATE INDEX i ON t (a)", "i", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(Parse(c.sql), 0);
    const IndexDefinition index = Index();
    EXPECT_STREQ(index.index_name, c.name);
    EXPECT_EQ(index.uniqueness, c.uniqueness);
    EXPECT_EQ(index.keep_existing, c.keep);
    EXPECT_STREQ(index.table_name, "t");
  }
  // With ON straight after IF NOT EXISTS there is no index name left. The test asks for a refusal
  // and leaves its code open.
  EXPECT_NE(Parse("CREATE INDEX IF NOT EXISTS ON t (a)"), 0);
}

TEST_F(IndexTest, KeyPartFaults) {
  std::string nine = "a1";
  // Builds nine columns, a1 to a9. In the statement a1 is word 5 and each further column is two
  // words on, so a9 is word 5 + 8 * 2 = 21, the one the 521 error points at.
  for (int i = 2; i <= 9; ++i) nine += ", a" + std::to_string(i);
  struct Case {
    std::string sql;
    int32_t rc;
    int32_t errorWord;
  };
  // Words count from 0 after CREATE, so FULLTEXT moves everything by one. Lower-case node is not
  // taken as the kind word: g at word 4 then stands where the key list should open. A prefix of
  // 4000 is too long for a plain index but fine for FULLTEXT, which refuses 40000.
  const Case cases[] = {
      {"CREATE INDEX i ON node g (a)", 820, 4},
      {"CREATE INDEX i ON t a", 820, 4},
      {"CREATE INDEX i t (a)", 821, 2},
      {"CREATE UNIQUE i ON t (a)", 821, 1},
      {"CREATE INDEX i USING sphere ON t (a)", 821, 3},
      {"CREATE INDEX i ON t (" + nine + ")", 521, 21},
      {"CREATE INDEX i ON t (a(4000))", 523, 7},
      {"CREATE FULLTEXT INDEX i ON t (a(40000))", 523, 8},
      {"CREATE INDEX i ON t (a(0))", 504, 7},
      {"CREATE INDEX i ON t (a(x))", 504, 7},
      {"CREATE INDEX i ON t (a(10)", 504, 9},
      {"CREATE INDEX i ON t (a(10 b)", 504, 8},
      {"CREATE INDEX i ON t (a", 504, 6},
      {"CREATE INDEX i ON t (a DESC", 504, 7},
      {"CREATE INDEX i ON t (a b)", 504, 6},
      {"CREATE INDEX i ON t (a,)", 510, 7},
      {"CREATE INDEX i ON t (" + std::string(33, 'c') + ")", 510, 5},
      {"CREATE INDEX i ON t (a) garbage", 504, 7},
      {"CREATE INDEX i ON t", 504, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.errorWord) << c.sql;
  }
  ASSERT_EQ(Parse("CREATE FULLTEXT INDEX i ON t (a(4000))"), 0);
  EXPECT_EQ(+Index().prefixes[0], 4000);
  ASSERT_EQ(Parse("CREATE INDEX i ON t (" + std::string(32, 'c') + ")"), 0);
  // Compared by length, since a name of 32 bytes fills its slot and leaves no room for a
  // terminator.
  EXPECT_EQ(std::string(Index().key_columns[0], 32), std::string(32, 'c'));
}

TEST_F(IndexTest, JsonPathKeys) {
  ASSERT_EQ(Parse("CREATE INDEX i ON t ($.\"a\".\"b\"[2](VARCHAR))"), 0);
  IndexDefinition index = Index();
  const auto bytes = Bytes(IndexHandle(), sizeof(IndexDefinition));
  EXPECT_EQ(bytes[852], 254);
  EXPECT_EQ(bytes[849], 28);
  ASSERT_NE(+index.path, 0u);
  EXPECT_EQ(Read<IndexPathHead>(index.path).count, 2);  // the path stops before "("
  // A path key leaves the column name empty, and the path handle stands in its place.
  EXPECT_EQ(index.key_columns[0][0], '\0');

  struct Case {
    const char* key;
    int32_t rc;
    uint8_t type;
  };
  // The type in parentheses may be left out, which stores 28 as CLOB does, and NUMBER is stored as
  // DECIMAL is. A path has to be the only key: a column before or after it gives 504. Refused rows
  // carry type 0 as a filler that is never compared.
  const Case cases[] = {
      {"$.\"a\"(INT)", 0, 11},       {"$.\"a\"(bigint)", 0, 12}, {"$.\"a\"(DECIMAL)", 0, 13},
      {"$.\"a\"(NUMBER)", 0, 13},    {"$.\"a\"(CLOB)", 0, 28},   {"$.\"a\"", 0, 28},
      {"$.\"a\"(FLOAT)", 504, 0},    {"$.\"a\"(INT", 504, 0},    {"$.\"a\"(INT) DESC", 0, 11},
      {"$.\"a\"(INT), b", 504, 0},   {"$.\"a\", b", 504, 0},     {"a, $.\"x\"", 504, 0},
      {"$.a", 8502, 0},              {"$[ANY][ANY]", 515, 0},    {"$", 0, 28},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("CREATE INDEX i ON t (") + c.key + ")";
    ASSERT_EQ(Parse(sql), c.rc) << sql;
    if (c.rc == 0) {
      EXPECT_EQ(Index().key_type, c.type) << sql;
    }
  }
  // A path key with options after its list.
  ASSERT_EQ(Parse("CREATE INDEX i ON t ($.\"a\") BLOCKSIZE 8K"), 0);
  EXPECT_EQ(Read<IndexPathHead>(Index().path).count, 1);
  EXPECT_EQ(+Index().block_size, 8192u);
}

TEST_F(IndexTest, OptionsStoreWhatTheySay) {
  ASSERT_EQ(Parse("CREATE INDEX i ON t (a) BLOCKSIZE 4096 COMMENT 'x'"), 0);
  auto bytes = Bytes(IndexHandle(), sizeof(IndexDefinition));
  // 4096 is 0x1000, stored low byte first at 876 to 879, hence 0, 0x10, 0, 0.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 876, bytes.begin() + 880), (std::vector<uint8_t>{0, 0x10, 0, 0}));

  ASSERT_EQ(Parse("CREATE INDEX i ON t (a) SEPARATOR by ' ' ','"), 0);
  const uint32_t list = Index().separators;
  ASSERT_NE(list, 0u);
  // The first byte is the length of the whole list, itself included, and each separator follows
  // with its terminator: 1 + 2 + 2 = 5.
  EXPECT_EQ(Bytes(list, 5), (std::vector<uint8_t>{5, 0x20, 0, 0x2C, 0}));
  ASSERT_EQ(Parse("CREATE INDEX i ON t (a) SEPARATOR BY \";\" BLOCKSIZE 1K"), 0);
  EXPECT_EQ(Bytes(Index().separators, 3), (std::vector<uint8_t>{3, ';', 0}));
  EXPECT_EQ(+Index().block_size, 1024u);

  struct FileCase {
    const char* options;
    uint8_t type;
    const char* name;
  };
  // Options come in any order and the equals sign is optional. The last row also shows that
  // KEY_BLOCK_SIZE 8 does not touch the block size set by BLOCKSIZE.
  const FileCase files[] = {
      {"TREEFILE 'tree.dat'", 3, "tree.dat"},
      {"INDEXFILE = 'idx.dat'", 11, "idx.dat"},
      {"KVFILE 'kv.dat' BLOCKSIZE = 2K", 4, "kv.dat"},
      {"BLOCKSIZE 2K TREEFILE '../x.dat' KEY_BLOCK_SIZE 8 WITH PARSER ngram", 3, "../x.dat"},
  };
  for (const FileCase& c : files) {
    const std::string sql = std::string("CREATE INDEX i ON t (a) ") + c.options;
    ASSERT_EQ(Parse(sql), 0) << sql;
    EXPECT_EQ(Index().file_type, c.type) << sql;
    EXPECT_STREQ(Index().file_name, c.name) << sql;
  }
  // This looks at the last row only, where 2K is 2 * 1024.
  EXPECT_EQ(+Index().block_size, 2048u);
}

// The separator rows test the length byte of the list. One separator of 253 bytes needs 1 + 253 +
// 1 = 255 and is refused, and so is 251 bytes followed by t, at 1 + 252 + 2 = 255. In the second
// case the error points at the separator that no longer fits, word 10.
TEST_F(IndexTest, OptionFaults) {
  struct Case {
    std::string options;
    int32_t rc;
    int32_t errorWord;  // words count from INDEX; the list ends at 6
  };
  // The closing parenthesis is word 6, so the first option is word 7. ALGORITHM = FAST therefore
  // fails at 9, and BLOCKSIZE without a value at 8, or at 9 once an equals sign follows.
  const Case cases[] = {
      {"ALGORITHM = FAST", 504, 9},
      {"ALGORITHM =", 504, 9},
      {"ALGORITHM = INPLACE LOCK NONE", 0, -1},
      {"ALGORITHM COPY LOCK = EXCLUSIVE ALGORITHM DEFAULT", 0, -1},
      {"LOCK = SOME", 504, 9},
      {"ALGORITHM = COPY BLOCKSIZE 1K", 504, 10},
      {"BLOCKSIZE", 509, 8},
      {"BLOCKSIZE =", 504, 9},
      {"BLOCKSIZE big", 504, 8},
      {"BLOCKSIZE 8T", 504, 8},
      {"TREEFILE", 509, 8},
      {"KVFILE", 509, 8},
      {"KVFILE =", 504, 9},
      {"INDEXFILE x", 513, 8},
      {"TREEFILE ''", 513, 8},
      {"TREEFILE '" + std::string(256, 'f') + "'", 513, 8},
      {"USING", 504, 8},
      {"USING r_tree", 821, 8},
      {"WITH", 504, 8},
      {"WITH SYSTEM VERSIONING", 821, 8},
      {"WITH PARSER", 504, 9},
      {"COMMENT", 504, 8},
      {"COMMENT x", 821, 8},
      {"KEY_BLOCK_SIZE", 504, 8},
      {"KEY_BLOCK_SIZE = x", 504, 9},
      {"SEPARATOR by", 504, 9},
      {"SEPARATOR with ','", 504, 8},
      {"SEPARATOR by x", 504, 9},
      {"SEPARATOR by '" + std::string(253, 's') + "'", 504, 9},
      {"SEPARATOR by '" + std::string(251, 's') + "' ''", 0, -1},
      {"SEPARATOR by '" + std::string(251, 's') + "' 't'", 504, 10},
  };
  for (const Case& c : cases) {
    const std::string sql = "CREATE INDEX i ON t (a) " + c.options;
    EXPECT_EQ(Parse(sql), c.rc) << sql;
    // Accepted rows carry -1, and for them the error word is not looked at.
    if (c.errorWord >= 0) {
      EXPECT_EQ(parser_.errorWord, c.errorWord) << sql;
    }
  }
}

}  // namespace
}  // namespace trelun
