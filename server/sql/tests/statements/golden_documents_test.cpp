// The corpus of session and system statements (what stock clients and
// mysqldump send, and the edge cases of each statement) parses to the
// committed dumps of the statement-document printer. To write the dumps
// again after a deliberate change: TRELUN_UPDATE_GOLDEN=1 and run once.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_printer.h"
#include "server/sql/tests/statements/statement_fixture.h"

namespace trelun::testing {
namespace {

const std::string kCorpus = std::string(TRELUN_TEST_DATA_DIR) + "/session_statements.sql";
const std::string kGolden = std::string(TRELUN_TEST_DATA_DIR) + "/session_statements.golden";

std::vector<std::string> CorpusLines() {
  std::ifstream in(kCorpus);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.rfind("##", 0) != 0) lines.push_back(line);
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class GoldenDocumentsTest : public StatementFixture {
 protected:
  // The statement's document: its head is the first byte of the buffer.
  std::vector<uint8_t> Document() const {
    const uint8_t* head = parser_.Head();
    return std::vector<uint8_t>(head, head + Head().data_end);
  }

  std::string Dump(const std::string& sql) {
    const int32_t rc = Parse(sql);
    std::string block = "== " + sql + "\nrc " + std::to_string(rc);
    if (rc != kOk) return block + " at word " + std::to_string(parser_.errorWord) + "\n";
    const std::vector<uint8_t> document = Document();
    std::string dump;
    const int32_t printed = StatementPrinter::Print(document, dump);
    EXPECT_EQ(printed, kOk) << sql << "\n" << dump;
    // The same bytes at another place dump the same: no record points by address.
    std::vector<uint8_t> elsewhere(document.size() + 13, 0xA5);
    std::copy(document.begin(), document.end(), elsewhere.begin() + 13);
    std::string moved;
    EXPECT_EQ(StatementPrinter::Print(std::span<const uint8_t>(elsewhere).subspan(13), moved), printed) << sql;
    EXPECT_EQ(moved, dump) << sql;
    return block + "\n" + dump;
  }
};

TEST_F(GoldenDocumentsTest, CorpusDumpsAsCommitted) {
  const std::vector<std::string> lines = CorpusLines();
  ASSERT_FALSE(lines.empty()) << kCorpus;
  std::string all;
  for (const std::string& sql : lines) all += Dump(sql);
  if (std::getenv("TRELUN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGolden, std::ios::binary) << all;
    GTEST_SKIP() << "wrote " << kGolden;
  }
  const std::string golden = ReadFile(kGolden);
  ASSERT_FALSE(golden.empty()) << kGolden;
  // Compared block by block, so that a failure names its statement.
  std::istringstream want(golden);
  std::istringstream got(all);
  std::string wantLine;
  std::string gotLine;
  std::string statement;
  int line = 0;
  while (std::getline(want, wantLine)) {
    ++line;
    if (wantLine.rfind("== ", 0) == 0) statement = wantLine;
    ASSERT_TRUE(std::getline(got, gotLine)) << "missing from line " << line << " (" << statement << ")";
    ASSERT_EQ(gotLine, wantLine) << "line " << line << " of " << statement;
  }
  EXPECT_FALSE(std::getline(got, gotLine)) << "more than the golden dump: " << gotLine;
}

// A refused statement leaves the buffer as usable as before: the next
// statement parses to the same document as in a fresh buffer.
TEST_F(GoldenDocumentsTest, FailuresLeaveTheArenaReusable) {
  const char* failing[] = {
      "START TRANSACTION READ ONLY, READ ONLY", "ROLLBACK NOW", "SAVEPOINT a b", "SET autocommit 0", "SET NAMES nosuchset",
      "SET NAMES utf8 COLLATE nosuch", "SET event_scheduler = 2", "SET a = (1", "SET @a", "SET PASSWORD = PASSWORD(",
      "PREPARE s FROM x y", "EXECUTE s USING @a @b", "USE a b", "CREATE DATABASE d COLLATE nosuch",
      "CREATE TABLESPACE ts ADD LOGFILE 'x'", "ALTER SYSTEM FLUSH", "ALTER SYSTEM SET p = x",
      "ALTER SYSTEM STORAGE 's' METHOD 2", "ALTER TABLESPACE ts ADD DATAFILE 'f'",
  };
  const std::string reference = "SET autocommit=0, sql_mode='ANSI', @v = @w + 1";
  ASSERT_EQ(Parse(reference), kOk);
  const std::vector<uint8_t> fresh = Document();
  for (const char* sql : failing) {
    EXPECT_NE(Parse(sql), kOk) << sql;
    parser_.errorWord = 0;
    KeywordID first = 0;
    // The next statement of the session goes to the same buffer, reset as the session resets it.
    arena_.Reset();
    ASSERT_EQ(arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
    ASSERT_EQ(parser_.ParseStatement(reference.data(), static_cast<int32_t>(reference.size()), &first, &session_), kOk)
        << "after " << sql;
    EXPECT_EQ(Document(), fresh) << "after " << sql;
  }
}

}  // namespace
}  // namespace trelun::testing
