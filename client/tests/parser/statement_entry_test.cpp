/*
 * Runs whole statements through ClientSqlParser and checks what comes back: the result code, the
 * header fields, the stored text and how many times the document was built. Most cases go through
 * Parsed, which keeps the parser, the result code and the head pointer together; two call
 * ParseStatement directly, to set a first size or pass a database number. A refused first word
 * leaves the head null, so tests that read the head through p assert the result code first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/parser/parse_sql.h"
#include "client/tests/parser/parsed_statement.h"
#include "core/common/result_codes.h"
#include "core/text/text_hash.h"

namespace trelun::client {
namespace {

using testing::Parsed;

TEST(ClientStatementEntry, TrailingSemicolonsAreNotStored) {
  for (const char* text : {"begin;", "begin;;", "(begin);", "( begin )"}) {
    SCOPED_TRACE(text);
    Parsed p(text);
    ASSERT_EQ(p.rc, kOk);
    const auto head = p.Head();
    EXPECT_EQ(head.text_offset, 88);
    EXPECT_EQ(p.StoredText(), "begin");
    EXPECT_EQ(head.text_checksum, GetTextChecksum("begin", 5));
    EXPECT_EQ(head.table_slot_state, 2);
    EXPECT_EQ(head.server_parsed, 0);
    // The text starts at 88 and takes five letters plus a NUL, so the data ends at 94. The
    // checksum above covers only the five letters.
    EXPECT_EQ(head.data_end, 88u + 6u);
    EXPECT_EQ(head.data_end_copy, head.data_end);
    EXPECT_EQ(head.total_length, head.data_end);
  }
}

TEST(ClientStatementEntry, StoresTheTextAtEightyEight) {
  // A statement kind the client does not parse yet is refused before any
  // document is made.
  Parsed insert("insert into t values (1);;");
  EXPECT_EQ(insert.rc, kUnderDevelopment);
  EXPECT_EQ(insert.parser.BuildCount(), 0u);
  Parsed select("select 1;;");
  ASSERT_EQ(select.rc, kOk);
  EXPECT_EQ(select.StoredText(), "select 1");
  Parsed p("drop table t;;");
  ASSERT_EQ(p.rc, kOk);
  EXPECT_EQ(p.StoredText(), "drop table t");
  EXPECT_EQ(p.Head().text_checksum, GetTextChecksum("drop table t", 12));
  // Thirteen bytes are compared: the twelve letters and the NUL that must follow them in the
  // document.
  EXPECT_EQ(std::memcmp(p.head + 88, "drop table t\0", 13), 0);
}

TEST(ClientStatementEntry, SizesTheDocumentByTheText) {
  struct Case {
    size_t length;
    uint32_t size;
  };
  // The expected sizes equal twice the text length rounded up to a multiple of 65,536: 32,768
  // doubles to exactly 65,536, one byte more needs 131,072, and 70,000 doubles to 140,000, which
  // needs 196,608.
  for (const Case c : {Case{100, 65'536}, Case{32'768, 65'536}, Case{32'769, 131'072}, Case{40'000, 131'072},
                       Case{70'000, 196'608}}) {
    SCOPED_TRACE(c.length);
    std::string text = "begin";
    // Blanks at the end count as statement text: the stored text must keep the full padded length,
    // unlike the blanks inside "( begin )", which go away with the parentheses.
    text.resize(c.length, ' ');
    Parsed p(text);
    ASSERT_EQ(p.rc, kOk);
    EXPECT_EQ(p.parser.RequestedDataSize(), c.size);
    EXPECT_EQ(p.parser.BuildCount(), 1u);
    EXPECT_EQ(p.StoredText().size(), c.length);
  }
}

// A DROP USER list of 600 accounts needs about 80 KB of drop items: more than
// a first document of the smallest size holds, less than the default one.
std::string LongAccountList() {
  std::string text = "drop user u0";
  for (int i = 1; i < 600; ++i) text += ", u" + std::to_string(i) + " @ h";
  return text;
}

TEST(ClientStatementEntry, AFullDocumentIsBuiltAgainFourTimesLarger) {
  const std::string text = LongAccountList();
  Parsed large(text);
  ASSERT_EQ(large.rc, kOk);
  EXPECT_EQ(large.parser.BuildCount(), 1u);

  ClientSqlParser small;
  // The size class below the default one holds 65,424 data bytes.
  small.SetFirstDataSize(16'384);
  uint8_t* head = nullptr;
  ASSERT_EQ(small.ParseStatement(text.c_str(), text.size(), head, 0, 0, 0), kOk);
  EXPECT_EQ(small.BuildCount(), 2u);
  // The second build asks for four times the first size: 16,384 * 4 = 65,536.
  EXPECT_EQ(small.RequestedDataSize(), 65'536u);
  const uint32_t length = large.Head().data_end;
  ASSERT_EQ(LoadRecord<StatementHeadRecord>(head).data_end, length);
  // The rebuilt document must equal the one made in a single build byte for byte, so nothing of
  // the abandoned first build may show in it, and the error word must read 0 again.
  EXPECT_EQ(std::memcmp(head, large.head, length), 0);
  EXPECT_EQ(small.ErrorWord(), 0);
}

TEST(ClientStatementEntry, FirstWordRefusals) {
  struct Case {
    const char* text;
    int32_t rc;
  };
  // ReadStatementHead alone returns kOk for "label: begin" and for "( )"; the whole parse refuses
  // both, because neither gives a word that starts a known statement.
  const Case cases[] = {
      {"show tables", kBadStatementWord},
      {"explain select 1", kBadStatementWord},
      {"abcdefghijklm x", kBadStatementWord},  // 13 letters
      {"", kBadStatementWord},
      {"( )", kBadStatementWord},
      {"label: begin", kBadStatementWord},
      {"# c", kBadStatementStart},
      {"select-- c\n1", kBadStatementStart},
      {"select1 from t", kBadStatementCharacter},
      {"select(1)", kBadStatementCharacter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    EXPECT_EQ(p.rc, c.rc);
    EXPECT_EQ(p.head, nullptr);
    EXPECT_EQ(p.parser.BuildCount(), 0u) << "no document is made for a refused first word";
  }
}

TEST(ClientStatementEntry, CommentsAndHintsBeforeTheFirstWord) {
  struct Case {
    const char* text;
    uint8_t statementClass;
  };
  // The class depends on more than the first word: "begin" gives 10 but "begin graph" gives 15,
  // also inside a hint. The dash in "be-gin" is skipped when the word is read, yet it stays in the
  // stored text.
  const Case cases[] = {
      {"/* c */ begin", 10},
      {"-- note\ncommit", 11},
      {"be-gin", 10},
      {"/*!40101 begin */", 10},
      {"/*!begin*/", 10},
      {"/*!40101 begin graph */", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    ASSERT_EQ(p.rc, kOk);
    EXPECT_EQ(p.StatementClass(), c.statementClass);
    EXPECT_EQ(p.StoredText(), c.text) << "the stored text keeps the comment markers";
  }
  // A hint above this server's version is a plain comment.
  EXPECT_EQ(Parsed("/*!99999 drop table t */ begin").StatementClass(), 10);
}

TEST(ClientStatementEntry, TheCallersTextIsNeverWritten) {
  // Parentheses, a hint and semicolons together call for every kind of trimming, so a parser that
  // trimmed or cut words in the caller's buffer would change this string.
  const std::string original = "(/*!40101 drop table a, b */);;";
  std::string text = original;
  ClientSqlParser parser;
  uint8_t* head = nullptr;
  ASSERT_EQ(parser.ParseStatement(text.data(), text.size(), head, 0, 0, 7), kOk);
  EXPECT_EQ(text, original);
  EXPECT_EQ(LoadRecord<StatementHeadRecord>(head).database_number, 7);
}

TEST(ClientStatementEntry, HeaderRoomLiesBeforeTheHead) {
  Parsed p("commit");
  ASSERT_EQ(p.rc, kOk);
  // The header room starts 112 bytes before the head, so code that fills it can step back from the
  // head pointer by that fixed distance.
  EXPECT_EQ(p.parser.Document().GetHeaderRoom() + 112, p.head);
}

}  // namespace
}  // namespace trelun::client
