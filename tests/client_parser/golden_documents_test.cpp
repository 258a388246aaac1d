// The client parser against the server's: every statement of the corpus that
// the client accepts gives the document the server's own parse gives (with
// double quotes as name quotes and no backslash escapes, the client's fixed
// dialect), byte for byte but for head byte 62, which marks the server's
// parse. The statements the client refuses are refused with their code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/service_bson.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "tests/client_parser/client_dialect_session.h"
#include "tests/client_parser/known_tables.h"
#include "tests/client_parser/statement_corpus.h"

namespace trelun {
namespace {

constexpr uint8_t kDatabaseNumber = testing::kClientDialectDatabase;

// One statement through the server's parser, into a statement buffer of
// its own.
class ServerParse {
 public:
  explicit ServerParse(const std::string& text, const TableObjectLookup* tables = nullptr) : buffer_(0x200000, 0) {
    if (arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0) != 0) return;
    parser_.arena = &arena_;
    parser_.tableObjects = tables;
    parser_.keywordBlock = GetKeywordTable();
    RegisterBuiltInParsers();
    KeywordID first = 0;
    rc = parser_.ParseStatement(text.c_str(), static_cast<int32_t>(text.size()), &first, &session_);
  }
  int32_t ErrorWord() const { return parser_.errorWord; }
  std::span<const uint8_t> Document() const {
    const uint8_t* head = parser_.Head();
    if (head == nullptr) return {};
    return {head, LoadRecord<StatementHeadRecord>(head).data_end};
  }
  int32_t rc = -1;

 private:
  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  testing::ClientDialectSession session_;
  ServerSqlParser parser_;
};

std::string Printed(std::span<const uint8_t> document) {
  std::string out;
  (void)StatementPrinter::Print(document, out);
  return out;
}

std::string HexRange(std::span<const uint8_t> document, size_t from, size_t to) {
  std::string out;
  char cell[4];
  for (size_t i = from; i < to && i < document.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%02X ", document[i]);
    out += cell;
  }
  return out;
}

// Where two documents first and last differ (byte 62 aside); false when
// they agree.
bool DifferingRange(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t& from, size_t& to) {
  const size_t n = std::max(a.size(), b.size());
  from = n;
  to = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i == offsetof(StatementHeadRecord, server_parsed)) continue;
    const int x = i < a.size() ? a[i] : -1;
    const int y = i < b.size() ? b[i] : -1;
    if (x == y) continue;
    from = std::min(from, i);
    to = i + 1;
  }
  return from < to;
}

// Where the documents of one text first differ, both printed; empty when
// they agree (byte 62 aside).
std::string Difference(std::span<const uint8_t> mine, std::span<const uint8_t> theirs) {
  size_t from = 0;
  size_t to = 0;
  if (!DifferingRange(mine, theirs, from, to)) return "";
  return "documents differ in bytes [" + std::to_string(from) + ", " + std::to_string(to) + ") of " +
         std::to_string(mine.size()) + " and " + std::to_string(theirs.size()) + "\nclient: " +
         HexRange(mine, from, to) + "\nserver: " + HexRange(theirs, from, to) + "\n--- client document\n" +
         Printed(mine) + "--- server document\n" + Printed(theirs);
}

const std::vector<testing::CorpusStatement>& Corpus() {
  static const std::vector<testing::CorpusStatement> corpus = testing::ReadStatementCorpus(TRELUN_CLIENT_CORPUS);
  return corpus;
}

TEST(ClientGoldenDocuments, TheCorpusIsThere) {
  size_t accepted = 0;
  for (const auto& s : Corpus()) accepted += s.refusal == 0 ? 1 : 0;
  EXPECT_GE(accepted, 60u);
  EXPECT_GE(Corpus().size() - accepted, 40u);
}

TEST(ClientGoldenDocuments, AcceptedStatementsGiveTheServersDocument) {
  size_t compared = 0;
  for (const auto& s : Corpus()) {
    if (s.refusal != 0 || s.dialectOnly) continue;
    SCOPED_TRACE("line " + std::to_string(s.line) + ": " + s.text);
    client::ClientSqlParser client;
    uint8_t* head = nullptr;
    ASSERT_EQ(client.ParseStatement(s.text.c_str(), s.text.size(), head, 0, 0, kDatabaseNumber), kOk);
    const std::span<const uint8_t> mine{head, LoadRecord<StatementHeadRecord>(head).data_end};
    EXPECT_EQ(mine[offsetof(StatementHeadRecord, server_parsed)], 0);
    const ServerParse server(s.text);
    if (server.rc != kOk) {
      ADD_FAILURE() << "the server refuses it with " << server.rc << "; a difference of the dialects is listed with '~'";
      continue;
    }
    const std::span<const uint8_t> theirs = server.Document();
    EXPECT_EQ(theirs[offsetof(StatementHeadRecord, server_parsed)], kServerParsed);
    ++compared;
    EXPECT_EQ(Difference(mine, theirs), "");
  }
  EXPECT_GE(compared, 60u);
}

// A text may carry NULs after its statement: neither parser takes them
// into a heading written as the text.
TEST(ClientGoldenDocuments, NulsAfterTheStatementStayOutOfHeadings) {
  using namespace std::string_literals;
  for (const std::string& text : {"SELECT  a  +  b \0\0\0"s, "SELECT a + 1 \0"s}) {
    SCOPED_TRACE(text.c_str());
    client::ClientSqlParser client;
    uint8_t* head = nullptr;
    ASSERT_EQ(client.ParseStatement(text.data(), text.size(), head, 0, 0, kDatabaseNumber), kOk);
    const std::span<const uint8_t> mine{head, LoadRecord<StatementHeadRecord>(head).data_end};
    const ServerParse server(text);
    ASSERT_EQ(server.rc, kOk);
    EXPECT_EQ(Difference(mine, server.Document()), "");
  }
}

// '#' begins a name in the client's dialect and a comment in the server's
// text: what the client sends as a name the server's text would not read.
TEST(ClientGoldenDocuments, DialectDifferencesAreListed) {
  for (const auto& s : Corpus()) {
    if (!s.dialectOnly) continue;
    SCOPED_TRACE("line " + std::to_string(s.line) + ": " + s.text);
    client::ClientSqlParser client;
    uint8_t* head = nullptr;
    EXPECT_EQ(client.ParseStatement(s.text.c_str(), s.text.size(), head, 0, 0, kDatabaseNumber), kOk);
    EXPECT_NE(ServerParse(s.text).rc, kOk) << "both accept it: it belongs with the compared statements";
  }
}

TEST(ClientGoldenDocuments, RefusedStatementsGiveTheirCode) {
  for (const auto& s : Corpus()) {
    if (s.refusal == 0) continue;
    SCOPED_TRACE("line " + std::to_string(s.line) + ": " + s.text);
    client::ClientSqlParser client;
    uint8_t* head = nullptr;
    EXPECT_EQ(client.ParseStatement(s.text.c_str(), s.text.size(), head, 0, 0, kDatabaseNumber), s.refusal);
    EXPECT_EQ(head, nullptr);
  }
}

// Each text is refused by both parsers with the same code at the same word
// (NEW and OLD outside a trigger name no word on the server).
template <size_t N>
void ExpectRefusedAlike(const char* const (&texts)[N]) {
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    client::ClientSqlParser mine;
    uint8_t* head = nullptr;
    const int32_t rc = mine.ParseStatement(text, std::strlen(text), head, 0, 0, kDatabaseNumber);
    const ServerParse server(text);
    EXPECT_NE(rc, kOk);
    EXPECT_EQ(rc, server.rc);
    if (rc != kNewKeywordMisplaced && rc != kOldKeywordMisplaced) {
      EXPECT_EQ(mine.ErrorWord(), server.ErrorWord());
    }
  }
}

// A qualifier that names no table reads as a sequence on both sides: the
// word after "." must then be NEXTVAL or CURRVAL, and the refusal names
// the same code and word.
TEST(ClientGoldenDocuments, SequenceValuesAreRefusedAsTheServerRefusesThem) {
  const char* const refused[] = {
      "SELECT x.a FROM t",
      "SELECT a FROM t WHERE u.b = 1",
      "SELECT s.LASTVAL FROM t",
      "SELECT a FROM t WHERE s.FOO = 1",
      "SELECT a FROM t WHERE db.t.a = 1",
      "SELECT a FROM t WHERE s.LASTVAL = 1",
      "SELECT db.t.a FROM t",
      "SELECT db.s.NEXTVAL FROM t",
      "SELECT abcdefghijabcdefghijabcdefghij12.NEXTVAL FROM t",
      "SELECT s.NEXTVAL s.CURRVAL FROM t",
  };
  ExpectRefusedAlike(refused);
}

// The expressions of select items the client reads are refused as the
// server refuses them: the same code at the same word.
TEST(ClientGoldenDocuments, ExpressionsAreRefusedAsTheServerRefusesThem) {
  const char* const refused[] = {
      "SELECT x IS 5 FROM t",
      "SELECT x IS NOT 5 FROM t",
      "SELECT x IS NOT FROM t",
      "SELECT x BETWEEN 1 FROM t",
      "SELECT x BETWEEN 1 = 2 AND 3 FROM t",
      "SELECT x IN 1 FROM t",
      "SELECT x IN () FROM t",
      "SELECT a = FROM t",
      "SELECT (a FROM t",
      "SELECT a + FROM t",
      "SELECT NOW(1, 2) FROM t",
      "SELECT JSON_OBJECT('a') FROM t",
      "SELECT JSON_OBJECT('a', 1, 'b') FROM t",
      "SELECT JSON_VALID() FROM t",
      "SELECT TO_CHAR(a, b, c) FROM t",
      "SELECT $.a FROM t",
      "SELECT $.'a' FROM t",
      "SELECT $.\"a\"[32767] FROM t",
      "SELECT $.\"a\"[ANY][ANY] FROM t",
      "SELECT t.$.\"a\"[x] FROM t",
      "SELECT a FROM t WHERE $.a = 1",
      "SELECT a FROM t WHERE NEW.a = 1",
      "SELECT NEW.a FROM t",
      "SELECT NEW FROM t",
      "SELECT a FROM t WHERE a = OLD",
  };
  ExpectRefusedAlike(refused);
}

// One statement through the client's parser, with a column source.
struct ClientParse {
  ClientParse(const char* text, const client::TableColumnSource& columns) {
    parser.SetColumnSource(&columns);
    rc = parser.ParseStatement(text, std::strlen(text), head, 0, 0, kDatabaseNumber);
  }
  std::span<const uint8_t> Document() const {
    return head == nullptr ? std::span<const uint8_t>{} : std::span<const uint8_t>{head, LoadRecord<StatementHeadRecord>(head).data_end};
  }
  client::ClientSqlParser parser;
  uint8_t* head = nullptr;
  int32_t rc = -1;
};

// NATURAL joins on the columns both tables hold: the same conditions,
// merged columns and join tree as the server's parse over the same
// columns; refused alike (code and word) where the server refuses them.
TEST(ClientGoldenDocuments, NaturalJoinsGiveTheServersDocumentOverTheSameColumns) {
  const testing::KnownColumns columns;
  const testing::KnownObjects objects;
  const char* const accepted[] = {
      "SELECT * FROM orders NATURAL JOIN items",
      "SELECT ID, qty FROM orders NATURAL LEFT JOIN items WHERE qty > 1",
      "SELECT ID FROM orders NATURAL LEFT OUTER JOIN items",
      "SELECT ID FROM orders NATURAL RIGHT JOIN items",
      "SELECT ID FROM orders NATURAL RIGHT OUTER JOIN items ORDER BY ID",
      "SELECT o.ID FROM orders o NATURAL JOIN items i WHERE o.placed > 1",
      "SELECT body FROM orders NATURAL JOIN notes",
      "SELECT ID FROM orders NATURAL JOIN items, notes",
      "SELECT ID FROM notes, orders NATURAL LEFT JOIN items",
      "SELECT ID FROM orders NATURAL JOIN items NATURAL JOIN tags",
      "SELECT ID FROM orders NATURAL JOIN items LEFT JOIN tags ON tags.ID = items.id",
      "SELECT ID FROM orders LEFT JOIN items USING (ID) NATURAL JOIN tags",
      "SELECT ID FROM orders WHERE ID IN (SELECT id FROM items NATURAL JOIN tags)",
      "SELECT ID FROM orders NATURAL JOIN items UNION SELECT ID FROM tags NATURAL JOIN orders",
  };
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    const ClientParse mine(text, columns);
    ASSERT_EQ(mine.rc, kOk) << "at word " << mine.parser.ErrorWord();
    const ServerParse server(text, &objects);
    ASSERT_EQ(server.rc, kOk);
    EXPECT_EQ(Difference(mine.Document(), server.Document()), "");
  }
  const char* const refused[] = {
      "SELECT a FROM orders NATURAL JOIN missing",
      "SELECT a FROM orders NATURAL JOIN (SELECT 1 AS ID) d",
      "SELECT a FROM orders NATURAL JOIN items ON orders.ID = items.id",
      "SELECT a FROM orders NATURAL JOIN items USING (ID)",
      "SELECT a FROM orders NATURAL JOIN",
      "SELECT a FROM orders NATURAL",
      "SELECT a FROM NATURAL JOIN items",
      "SELECT a FROM orders NATURAL CROSS JOIN items",
      "SELECT a FROM orders NATURAL STRAIGHT_JOIN items",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    const ClientParse mine(text, columns);
    const ServerParse server(text, &objects);
    EXPECT_NE(mine.rc, kOk);
    EXPECT_EQ(mine.rc, server.rc);
    EXPECT_EQ(mine.parser.ErrorWord(), server.ErrorWord());
  }
}

}  // namespace
}  // namespace trelun
