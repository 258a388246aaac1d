// A statement arena too small for a statement: every parse that runs out
// answers 3, and the same statement parses to the same records once the
// arena has grown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/tests/ddl_dispatch/dispatch_fixture.h"

namespace trelun {
namespace {

class ArenaTest : public testing::DispatchFixture {
 protected:
  // Parses `sql` in the first `size` bytes of the buffer.
  int32_t ParseIn(const std::string& sql, uint32_t size) {
    arena_.Reset();
    EXPECT_EQ(arena_.AttachWorkBuffer(0, buffer_.data(), size, 0), 0);
    KeywordID first = 0;
    return parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &session_);
  }
  // The statement buffer from the head to the end of the last record.
  std::vector<uint8_t> Used() const {
    const uint8_t* head = parser_.Head();
    return std::vector<uint8_t>(head, head + Head().data_end);
  }
};

TEST_F(ArenaTest, OutOfRoomAnswers3AndTheStatementParsesOnceTheArenaGrows) {
  const std::string statements[] = {
      "CREATE TABLE t (a INT, b VARCHAR(10), KEY (a) BLOCKSIZE 4096)",
      "CREATE SEQUENCE s MINVALUE 1 MAXVALUE 100 START WITH 5 CACHE 10",
      "CREATE GRAPHOBJECT g NODE (a INT) RELATION (b INT) KVFILE 'k.dat' TREEFILE 't.dat'",
      "CREATE UNIQUE INDEX i ON db1.t (a(10), b DESC) SEPARATOR BY ' ' ',' TREEFILE 'x.dat'",
      "CREATE INDEX i ON t ($.\"a\".\"b\"[2](INT))",
      "DROP TABLE a, db1.b, c, d, e",
      "DROP USER a@'h', b, c",
      "DROP INDEX i ON db1 . NODE g",
      "DROP TABLESPACE ts",
      "DROP PREPARE s",
      "DEALLOCATE PREPARE s",
      "ALTER DATABASE d CHARACTER SET utf8",
      "ALTER TABLESPACE ts RENAME TO tt",
  };
  for (const std::string& sql : statements) {
    ASSERT_EQ(ParseIn(sql, static_cast<uint32_t>(buffer_.size())), 0) << sql;
    const std::vector<uint8_t> whole = Used();
    bool parsed = false;
    for (uint32_t size = 64; size <= 0x10000 && !parsed; size += 8) {
      const int32_t rc = ParseIn(sql, size);
      ASSERT_TRUE(rc == 0 || rc == 3) << sql << " in " << size << " bytes gave " << rc;
      parsed = rc == 0;
      if (parsed) {
        EXPECT_EQ(Used(), whole) << sql << " in " << size << " bytes";
      }
    }
    EXPECT_TRUE(parsed) << sql;
  }
}

}  // namespace
}  // namespace trelun
