// SELECT ... INTO OUTFILE / DUMPFILE and INTO @variables against both
// services of a new instance over libmariadb: what OUTFILE writes in
// MySQL's default format and in CSV loads back equal with LOAD DATA (NULLs,
// separators, newlines, backslashes, quotes, binary bytes, dates and
// decimals), DUMPFILE writes a BLOB's bytes exactly, the OK counts the
// rows, and the refusals leave no file behind and none changed.
#include <gtest/gtest.h>
#include <mysql.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class SelectIntoFile : public ClientStatements {
 protected:
  std::string FilePath(const std::string& name) const { return home_ + "Files/" + name; }

  // The file's bytes; "<none>" when there is no such file.
  std::string FileBytes(const std::string& name) const {
    std::ifstream in(FilePath(name), std::ios::binary);
    if (!in) return "<none>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A statement that must write a file: the rows its OK counts.
  uint64_t Exported(const std::string& statement) {
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    EXPECT_TRUE(reply.columns.empty()) << statement;
    return mysql_affected_rows(client_);
  }

  void MakeSource() {
    Ok("CREATE TABLE src (id INT PRIMARY KEY, s VARCHAR(40), t TEXT, b VARBINARY(40), d DATE, dt DATETIME, "
       "n DECIMAL(12,3), f DOUBLE)");
    Ok("INSERT INTO src VALUES "
       "(1, 'plain', 'text', X'00015C0A09FF', '2024-02-29', '2024-02-29 23:59:58', 1234.5, 0.25),"
       "(2, 'tab\\there', 'new\\nline\\r\\n', X'22275C4E', '1999-01-01', '2000-01-01 00:00:00', -0.001, -3),"
       "(3, 'back\\\\slash \\\\N', 'quote \" and '' both', X'', '0001-01-01', NULL, 0, 1e20),"
       "(4, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
       "(5, '', 'NULL', X'4E554C4C', '2038-01-19', '2038-01-19 03:14:07', 999999999.999, 12.5),"
       "(6, 'comma, semi; pipe|', '\\\\', X'2C0D0A', '2020-12-31', '2020-12-31 12:00:00', 7, 7)");
  }

  static constexpr const char* kEveryColumn = "SELECT id, s, t, HEX(b), d, dt, n, f FROM ";
};

TEST_F(SelectIntoFile, OutfileLoadsBackEqualInEveryFormat) {
  ASSERT_NO_FATAL_FAILURE(MakeSource());
  const std::string expected = Answer(Run(std::string(kEveryColumn) + "src ORDER BY id"));
  struct Format {
    const char* file;
    const char* options;
  };
  const Format formats[] = {
      {"default.txt", ""},
      {"csv.txt", "FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' LINES TERMINATED BY '\\r\\n'"},
      {"enclosed.txt", "FIELDS TERMINATED BY ';' ENCLOSED BY '''' ESCAPED BY '^' LINES STARTING BY '>' "
                       "TERMINATED BY '<\\n'"},
      {"unescaped.txt", "FIELDS ENCLOSED BY '\"' ESCAPED BY ''"},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.file);
    EXPECT_EQ(Exported(std::string("SELECT * FROM src ORDER BY id INTO OUTFILE '") + format.file + "' " +
                       format.options),
              6u);
    Ok("CREATE TABLE dst LIKE src");
    const ClientReply loaded =
        Run(std::string("LOAD DATA INFILE '") + format.file + "' INTO TABLE dst " + format.options);
    EXPECT_EQ(loaded.error, 0u) << loaded.message;
    // Without an escape NULL is the word NULL, read back as NULL from a
    // file whose fields are enclosed.
    EXPECT_EQ(Answer(Run(std::string(kEveryColumn) + "dst ORDER BY id")), expected);
    Ok("DROP TABLE dst");
  }
  // MySQL's default format, byte for byte.
  EXPECT_EQ(FileBytes("default.txt").substr(0, FileBytes("default.txt").find("\n3\t")),
            std::string("1\tplain\ttext\t\\0\x01\\\\\\\n\\\t\xff\t2024-02-29\t2024-02-29 23:59:58\t1234.500\t0.25\n"
                        "2\ttab\\\there\tnew\\\nline\r\\\n\t\"'\\\\N\t1999-01-01\t2000-01-01 00:00:00\t-0.001\t-3"));
  EXPECT_NE(FileBytes("default.txt").find("\n4\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\n"), std::string::npos);
  // OPTIONALLY ENCLOSED encloses the text columns alone.
  EXPECT_EQ(FileBytes("csv.txt").substr(0, FileBytes("csv.txt").find("\r\n") + 2),
            std::string("1,\"plain\",\"text\",\"\\0\x01\\\\\n\t\xff\",2024-02-29,2024-02-29 23:59:58,1234.500,0.25\r\n"));
}

TEST_F(SelectIntoFile, IntoGoesBeforeFromOrAtTheEndAndChainsWriteAllTheirRows) {
  ASSERT_NO_FATAL_FAILURE(MakeSource());
  EXPECT_EQ(Exported("SELECT id, s INTO OUTFILE 'before.txt' FROM src WHERE id <= 2 ORDER BY id"), 2u);
  EXPECT_EQ(FileBytes("before.txt"), "1\tplain\n2\ttab\\\there\n");
  EXPECT_EQ(Exported("SELECT id FROM src WHERE id = 1 UNION ALL SELECT id + 10 FROM src WHERE id = 2 "
                     "INTO OUTFILE 'chain.txt'"),
            2u);
  EXPECT_EQ(FileBytes("chain.txt"), "1\n12\n");
  // No row makes an empty file; ROW_COUNT() counts what was written.
  EXPECT_EQ(Exported("SELECT id FROM src WHERE id > 100 INTO OUTFILE 'empty.txt'"), 0u);
  EXPECT_EQ(FileBytes("empty.txt"), "");
  EXPECT_EQ(Exported("SELECT id FROM src INTO OUTFILE 'count.txt'"), 6u);
  EXPECT_EQ(One("SELECT ROW_COUNT()"), "6");
  // A file in a folder inside the file folder.
  std::filesystem::create_directories(FilePath("sub"));
  EXPECT_EQ(Exported("SELECT 'x' INTO OUTFILE 'sub/x.txt'"), 1u);
  EXPECT_EQ(FileBytes("sub/x.txt"), "x\n");
}

TEST_F(SelectIntoFile, DumpfileWritesOneRowsBytesExactly) {
  Ok("CREATE TABLE blobs (id INT PRIMARY KEY, b BLOB, s VARCHAR(10))");
  std::string hex;
  std::string bytes;
  for (int k = 0; k < 256; ++k) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[k >> 4];
    hex += digits[k & 15];
    bytes += static_cast<char>(k);
  }
  Ok("INSERT INTO blobs VALUES (1, X'" + hex + "', 'tail'), (2, X'41', NULL)");
  EXPECT_EQ(Exported("SELECT b FROM blobs WHERE id = 1 INTO DUMPFILE 'blob.bin'"), 1u);
  EXPECT_EQ(FileBytes("blob.bin"), bytes);
  // The values of a row follow each other without separators or escapes;
  // NULL writes nothing.
  EXPECT_EQ(Exported("SELECT b, s, 'end' INTO DUMPFILE 'row.bin' FROM blobs WHERE id = 2"), 1u);
  EXPECT_EQ(FileBytes("row.bin"), "Aend");
}

TEST_F(SelectIntoFile, RefusalsLeaveNoFileAndChangeNone) {
  ASSERT_NO_FATAL_FAILURE(MakeSource());
  std::filesystem::create_directories(home_ + "Files");
  std::ofstream(FilePath("kept.txt"), std::ios::binary) << "kept";
  ExpectRefusals(
      {
          {"SELECT id FROM src INTO OUTFILE 'kept.txt'", 1086, "kept.txt' already exists"},
          {"SELECT id FROM src INTO DUMPFILE 'kept.txt'", 1086, "already exists"},
          {"SELECT id FROM src INTO DUMPFILE 'two.bin'", 1172, ""},
          {"SELECT id FROM src INTO OUTFILE '../outside.txt'", 1290, "secure-file-priv"},
          {"SELECT id FROM src INTO OUTFILE '" + home_ + "outside.txt'", 1290, "secure-file-priv"},
          {"SELECT id FROM src INTO OUTFILE '/tmp/trelun-never-written.txt'", 1290, "secure-file-priv"},
          {"SELECT id FROM src INTO OUTFILE 'missing/folder.txt'", 1290, "secure-file-priv"},
          {"SELECT id FROM src INTO OUTFILE 'x.txt' FIELDS ENCLOSED BY 'ab'", 1064, ""},
          {"SELECT id FROM src INTO OUTFILE 'x.txt' LINES TERMINATED BY ''", 1235, ""},
          {"SELECT id FROM src INTO OUTFILE 'x.txt' CHARACTER SET nowhere", 1115, "Character Set"},
          {"SELECT id INTO @a FROM src INTO OUTFILE 'x.txt'", 1064, ""},
      },
      [&] { return FileBytes("kept.txt") + "|" + FileBytes("two.bin") + "|" + FileBytes("x.txt") + "|" +
                   (std::filesystem::exists(home_ + "outside.txt") ? "outside" : ""); });
  EXPECT_EQ(FileBytes("kept.txt"), "kept");
  EXPECT_EQ(FileBytes("two.bin"), "<none>");
  // An account without FILE writes no file.
  Ok("CREATE USER 'reader'@'%' IDENTIFIED BY 'pw'");
  Ok("GRANT SELECT ON shop.* TO 'reader'@'%'");
  MYSQL* reader = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(reader, "127.0.0.1", "reader", "pw", "shop", port_, nullptr, 0), nullptr)
      << mysql_error(reader);
  const ClientReply denied = Run(reader, "SELECT id FROM src INTO OUTFILE 'reader.txt'");
  EXPECT_EQ(denied.error, 1227u) << denied.message;
  EXPECT_NE(denied.message.find("FILE"), std::string::npos) << denied.message;
  EXPECT_EQ(Answer(Run(reader, "SELECT COUNT(*) FROM src")), "6");
  mysql_close(reader);
  EXPECT_EQ(FileBytes("reader.txt"), "<none>");
}

TEST_F(SelectIntoFile, IntoVariablesTakeOneRow) {
  ASSERT_NO_FATAL_FAILURE(MakeSource());
  Ok("SELECT s, n INTO @s, @n FROM src WHERE id = 1");
  EXPECT_EQ(Answer(Run("SELECT @s, @n")), "plain|1234.500");
  // More than one row: an error, the variables as they were.
  const ClientReply two = Run("SELECT s, n INTO @s, @n FROM src WHERE id < 3");
  EXPECT_EQ(two.error, 1172u) << two.message;
  EXPECT_EQ(Answer(Run("SELECT @s, @n")), "plain|1234.500");
  // No row: a warning, the variables as they were.
  const ClientReply none = Run("SELECT s INTO @s FROM src WHERE id > 100");
  EXPECT_EQ(none.error, 0u) << none.message;
  EXPECT_EQ(none.warnings, 1u);
  const ClientReply warnings = Run("SHOW WARNINGS");
  ASSERT_EQ(warnings.rows.size(), 1u);
  EXPECT_EQ(warnings.rows[0][1], "1329");
  EXPECT_EQ(warnings.rows[0][2], "No data - zero rows fetched, selected, or processed");
  EXPECT_EQ(One("SELECT @s"), "plain");
}

// INTO variables on the last block of a UNION takes the chain's merged
// rows: one row is assigned, two are 1172 with the variables as they were,
// none a warning 1329.
TEST_F(SelectIntoFile, IntoVariablesAfterAUnionTakeItsMergedRow) {
  ASSERT_NO_FATAL_FAILURE(MakeSource());
  Ok("SET @a = 'before', @b = 'before'");
  struct Case {
    const char* statement;
    unsigned error;      // 0: assigned (or no row, with `warnings`)
    unsigned warnings;
    const char* after;   // SELECT @a, @b afterwards
  };
  const Case cases[] = {
      {"SELECT 1 UNION SELECT 1 INTO @a", 0, 0, "1|before"},
      {"SELECT 1 UNION SELECT 2 INTO @a", 1172, 0, "1|before"},
      {"SELECT 3 UNION ALL SELECT 3 INTO @a", 1172, 0, "1|before"},
      {"SELECT s, id FROM src WHERE id = 1 UNION SELECT s, id FROM src WHERE id = 1 INTO @a, @b", 0, 0, "plain|1"},
      {"SELECT s, id FROM src WHERE id = 2 UNION DISTINCT SELECT s, id FROM src WHERE id < 3 INTO @a, @b", 1172, 0,
       "plain|1"},
      {"SELECT id FROM src WHERE id > 5 UNION SELECT id FROM src WHERE id = 6 INTO @b", 0, 0, "plain|6"},
      {"SELECT id FROM src WHERE id > 100 UNION SELECT id FROM src WHERE id < 0 INTO @a", 0, 1, "plain|6"},
      {"SELECT 1 UNION SELECT 2 UNION SELECT 2 INTO @a", 1172, 0, "plain|6"},
      {"SELECT 7 UNION SELECT 7 UNION ALL SELECT 7 INTO @a", 1172, 0, "plain|6"},
      {"SELECT 8 UNION SELECT 8 UNION SELECT 8 INTO @a", 0, 0, "8|6"},
      // A DISTINCT union removes the equal rows a UNION ALL before it kept.
      {"SELECT 5 UNION ALL SELECT 5 UNION SELECT 5 INTO @a", 0, 0, "5|6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const ClientReply reply = Run(c.statement);
    EXPECT_EQ(reply.error, c.error) << reply.message;
    if (c.error == 0) {
      EXPECT_EQ(reply.warnings, c.warnings);
    }
    EXPECT_EQ(Answer(Run("SELECT @a, @b")), c.after);
  }
  // The count of FOUND_ROWS() is the one row assigned.
  Ok("SELECT 9 UNION SELECT 9 INTO @a");
  EXPECT_EQ(Answer(Run("SELECT FOUND_ROWS(), @a")), "1|9");
}

}  // namespace
}  // namespace trelun::e2e
