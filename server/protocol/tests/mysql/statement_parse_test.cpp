// ParseSql over the real parser: each statement of a text parsed in turn in
// the session's work buffer, and the buffer's limit.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/protocol/mysql/statement_parse.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun::mysql {
namespace {

// Gives each parser the same fake session and counts the calls to Configure, so a test can tell
// whether a text reached a parser at all. The parser gets a plain pointer, so this object must
// outlive it.
class FakeSessionSetup final : public StatementParserSetup {
 public:
  void Configure(ServerSqlParser& parser) override {
    parser.session = &session;
    ++parsers;
  }
  testing::FakeParseSession session;
  int parsers = 0;
};

class StatementParseTest : public ::testing::Test {
 protected:
  // Each call in a test shares one arena, work buffer and copy string, so a later statement is
  // parsed with whatever the earlier one left in them.
  int32_t Parse(ParseRequest& request, ParsedStatement* out) {
    return ParseSql(request, setup_, arena_, buffer_, copy_, out);
  }

  FakeSessionSetup setup_;
  CServiceBson arena_;
  ParseWorkBuffer buffer_;
  std::string copy_;
};

TEST_F(StatementParseTest, ParsesEachStatementOfATextInTurn) {
  // The tail after the second statement is skipped up to the x, and that single byte is too short
  // to be a statement, so the second parse reports no next one.
  const std::string text = "select 1 from dual; /* c */ select 2 from dual;  ;x";
  SplitterState state;
  ParseRequest request{text, 0, true, &state};
  ParsedStatement first;
  ASSERT_EQ(Parse(request, &first), kOk);
  EXPECT_EQ(first.text, "select 1 from dual");
  EXPECT_FALSE(first.empty);
  EXPECT_NE(first.first_word, 0);
  EXPECT_GE(buffer_.size(), WorkBufferNeed(first.text.size()));
  ASSERT_NE(first.next, 0u);
  // The request keeps the whole text and only its offset moves. The splitter state also carries
  // over from the first statement.
  request.offset = first.next;
  ParsedStatement second;
  ASSERT_EQ(Parse(request, &second), kOk);
  EXPECT_EQ(second.text, "/* c */ select 2 from dual");
  EXPECT_EQ(second.next, 0u);
  EXPECT_EQ(setup_.parsers, 2);
}

TEST_F(StatementParseTest, CommentsOnlyAreNotParsed) {
  const std::string text = "-- only a comment\n/* and another */";
  ParseRequest request{text, 0, true, nullptr};
  ParsedStatement statement;
  ASSERT_EQ(Parse(request, &statement), kOk);
  EXPECT_TRUE(statement.empty);
  // No parser was configured: a text of comments alone succeeds with the empty flag set, before
  // any parser is needed.
  EXPECT_EQ(setup_.parsers, 0);
}

TEST_F(StatementParseTest, AShortTextLosesItsDelimiterAndBlanks) {
  // A trailing delimiter, with or without blanks around it, must not be taken for the start of
  // another statement, so next stays 0.
  for (const char* text : {"select 1; ", "select 1 ;  ", "delete from t;"}) {
    const std::string owned = text;
    ParseRequest request{owned, 0, true, nullptr};
    ParsedStatement statement;
    EXPECT_EQ(Parse(request, &statement), kOk) << text;
    EXPECT_EQ(statement.next, 0u) << text;
  }
}

TEST_F(StatementParseTest, PlaceholdersAreCounted) {
  const std::string text = "select a from t where b = ? and c = ?";
  ParseRequest request{text, 0, true, nullptr};
  ParsedStatement statement;
  ASSERT_EQ(Parse(request, &statement), kOk);
  EXPECT_EQ(statement.placeholders, 2);
}

TEST_F(StatementParseTest, ParserErrorsComeBackUnchanged) {
  const std::string text = "selec 1 frm";
  ParseRequest request{text, 0, true, nullptr};
  ParsedStatement statement;
  const int32_t code = Parse(request, &statement);
  EXPECT_NE(code, kOk);
  // The exact code is left to the parser, but a fault in the text must not be reported as a lack
  // of memory.
  EXPECT_NE(code, kOutOfMemory);
}

TEST(ParseWorkBufferTest, StopsAtTheSessionLimit) {
  ParseWorkBuffer limited(1);  // 1 MiB
  EXPECT_EQ(limited.Reserve(WorkBufferNeed(1000)), kOk);
  EXPECT_EQ(limited.size() % ParseWorkBuffer::kGrain, 0u);
  EXPECT_EQ(limited.Reserve(WorkBufferNeed(200000)), kOutOfMemory);
  // The refused Reserve left the size as it was, so this doubles 0x50000. Doubling once more would
  // give 0x140000, past the limit of 0x100000, and is refused.
  EXPECT_EQ(limited.Grow(), kOk);  // 0x50000 -> 0xA0000
  EXPECT_EQ(limited.Grow(), kOutOfMemory);
  EXPECT_LE(limited.size(), limited.limit());

  ParseWorkBuffer unlimited;
  EXPECT_EQ(unlimited.limit(), ParseWorkBuffer::kDefaultLimit);
  // One byte over the limit is enough for a refusal.
  EXPECT_EQ(unlimited.Reserve(ParseWorkBuffer::kDefaultLimit + 1), kOutOfMemory);
}

// A short text whose parse needs many times its length (one-digit select
// items, like the rows of a compact INSERT) grows the buffer: its fixed
// part alone once counted as hopeless growth.
TEST_F(StatementParseTest, AShortTextOfManySmallItemsGrowsTheBuffer) {
  // The text comes to 8 + 1000 * 2 = 2008 bytes and holds 1001 select items.
  std::string text = "select 1";
  for (int k = 0; k < 1000; ++k) text += ",1";
  ParseRequest request{text, 0, true, nullptr};
  ParsedStatement statement;
  EXPECT_EQ(Parse(request, &statement), kOk);
  EXPECT_GT(buffer_.size(), WorkBufferNeed(text.size()));
}

// Refused by the session's limit, not by the heap: the statement hears
// that it needs more than its limit.
TEST_F(StatementParseTest, AStatementBeyondTheLimitIsRefused) {
  // This buffer takes the place of the fixture's. A need worked out for 200000 bytes already
  // exceeds 1 MiB in the test above, so these 300009 bytes cannot fit. There the buffer answered
  // kOutOfMemory, while ParseSql must answer kStatementMemoryLimit.
  ParseWorkBuffer limited(1);
  const std::string text = "select '" + std::string(300000, 'a') + "'";
  ParseRequest request{text, 0, true, nullptr};
  ParsedStatement statement;
  EXPECT_EQ(ParseSql(request, setup_, arena_, limited, copy_, &statement), kStatementMemoryLimit);
}

}  // namespace
}  // namespace trelun::mysql
