// The statement entry: head, text copy, class, change mark and counters
// written before dispatch; EXPLAIN, DEALLOCATE, FLUSH and UNLOCK; stored
// routine definitions; and random bytes through the entry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/parse/keyword_ids.h"
#include "core/session/statement_records.h"
#include "core/tests/support/bad_input.h"
#include "core/text/text_hash.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/drop_statement.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun {
namespace {

// What the last stand-in parser was given.
struct Received {
  std::string text;
  // Offset in the text of what follows the first word: 7 for SELECT 1. It stays -1 when no parser
  // was called.
  int32_t start = -1;
  // Opening parentheses left in front of the first word once an outer pair around the whole
  // statement is gone: 0 for (SELECT 1), 1 for ((SELECT 1) UNION (SELECT 2)).
  int32_t parentheses = -1;
  // Counted so that a test can show that a statement was answered without reaching any parser.
  int calls = 0;
};
// Global because FinishOnly is given only the parser and the call, with no way to reach the test
// object. SetUp clears it, and a test that loops over cases and looks at the call count clears it
// again.
Received received;

// A stand-in for a statement parser that writes no records: the common
// finish only.
int32_t FinishOnly(ServerSqlParser& parser, const StatementCall& call) {
  // Read through the call's pointer and cut at its length, so this is the text the entry settled
  // on after trimming or rewriting, which need not be the text the test passed in.
  received.text.assign(*call.text, static_cast<size_t>(call.length));
  received.start = call.start;
  received.parentheses = call.parentheses;
  ++received.calls;
  return parser.FinishStatement();
}

StatementParsers FinishingParsers() {
  RegisterBuiltInParsers();  // made before the test environment runs
  StatementParsers parsers = BuiltInStatementParsers();
  // The table is walked as an array of parsers, so StatementParsers may hold nothing but
  // StatementParser members. A parser added to it is then replaced here with no further change.
  StatementParser* each = reinterpret_cast<StatementParser*>(&parsers);
  for (size_t i = 0; i < sizeof parsers / sizeof(StatementParser); ++i) each[i] = FinishOnly;
  return parsers;
}
// parser_ keeps only a pointer to this table, so it stands at namespace scope, where it outlives
// every test.
const StatementParsers kFinishing = FinishingParsers();

// Runs statements through ParseStatement with each statement parser replaced by FinishOnly, so
// that a test sees what the entry itself does. The head in the statement buffer shows what was
// written before dispatch, and received shows what was handed on. Tests that need real parsing, or
// none, set parser_.parsers to null first.
class StatementEntryTest : public testing::ParseFixture {
 protected:
  void SetUp() override {
    ParseFixture::SetUp();
    parser_.parsers = &kFinishing;
    // Every dispatched statement's head must carry this number back as database_number.
    session_.database = 7;
    received = Received{};
  }

  int32_t Parse(const std::string& text) {
    // Cleared first, so a keyword left by an earlier statement cannot pass for this one's.
    first_ = 0;
    return parser_.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first_, &session_);
  }

  // Returns a copy of the latest head, so it must be called again after the next Parse.
  StatementHeadRecord Head() const {
    EXPECT_NE(parser_.Head(), nullptr);
    return LoadRecord<StatementHeadRecord>(parser_.Head());
  }
  // Byte 60 of the head holds the distance from the head to the text copy, which is read up to its
  // closing NUL.
  std::string TextCopy() const {
    const uint8_t* head = parser_.Head();
    return std::string(reinterpret_cast<const char*>(head + head[60]));
  }

  KeywordID first_ = 0;
};

TEST_F(StatementEntryTest, HeadOfEveryDispatchedKind) {
  struct Case { const char* text; KeywordID first; StatementClass cls; uint8_t mark; const char* counter; };
  // The mark is the head's change_mark. A null counter means only that no counter is compared for
  // that statement. Several words share a class: TRUNCATE has that of DROP, and START that of
  // BEGIN.
  const Case cases[] = {
      {"SELECT 1;", keyword::kSelect, StatementClass::kSelect, 0, "Com_select"},
      {"(SELECT 1)", keyword::kSelect, StatementClass::kSelect, 0, "Com_select"},
      {"INSERT INTO t VALUES (1)", keyword::kInsert, StatementClass::kInsert, 1, "Com_insert"},
      {"UPDATE t SET a=1", keyword::kUpdate, StatementClass::kUpdate, 1, "Com_update"},
      {"delete from t", keyword::kDelete, StatementClass::kDelete, 1, "Com_delete"},
      {"REPLACE INTO t VALUES (1)", keyword::kReplace, StatementClass::kReplace, 1, nullptr},
      {"CREATE TABLE t (a INT)", keyword::kCreate, StatementClass::kCreate, 1, nullptr},
      {"DROP TABLE t", keyword::kDrop, StatementClass::kDrop, 1, nullptr},
      {"ALTER TABLE t ADD b INT", keyword::kAlter, StatementClass::kAdministration, 1, nullptr},
      {"GRANT ALL ON *.* TO u", keyword::kGrant, StatementClass::kAdministration, 1, "Com_grant"},
      {"REVOKE ALL ON *.* FROM u", keyword::kRevoke, StatementClass::kAdministration, 1, "Com_revoke"},
      {"SET autocommit = 1", keyword::kSet, StatementClass::kAdministration, 1, "Com_set_option"},
      {"TRUNCATE t", keyword::kTruncate, StatementClass::kDrop, 1, "Com_truncate"},
      {"BEGIN WORK", keyword::kBegin, StatementClass::kBegin, 1, "Com_begin"},
      {"START TRANSACTION", keyword::kStart, StatementClass::kBegin, 1, "Com_begin"},
      {"COMMIT", keyword::kCommit, StatementClass::kCommit, 1, "Com_commit"},
      {"ROLLBACK", keyword::kRollback, StatementClass::kRollback, 1, "Com_rollback"},
      {"LOCK TABLES t READ", keyword::kLock, StatementClass::kLockTables, 1, nullptr},
      {"SAVEPOINT s1", keyword::kSavepoint, StatementClass::kSavepoint, 1, nullptr},
      {"RELEASE SAVEPOINT s1", keyword::kRelease, StatementClass::kReleaseSavepoint, 1, nullptr},
      {"LOAD DATA INFILE 'f' INTO TABLE t", keyword::kLoad, StatementClass::kLoadData, 0, nullptr},
      {"PREPARE s FROM 'SELECT 1'", keyword::kPrepare, StatementClass::kNothing, 0, "Com_prepare_sql"},
      {"EXECUTE s", keyword::kExecute, StatementClass::kNothing, 0, "Com_execute_sql"},
      {"SHOW TABLES", keyword::kShow, StatementClass::kSelect, 0, nullptr},
      {"RESET QUERY CACHE", keyword::kReset, StatementClass::kNothing, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Counters run on from case to case, and both SELECT forms raise Com_select, so only the
    // difference across one Parse means anything.
    const uint64_t before = c.counter ? ReadStatementCounter(c.counter) : 0;
    const uint64_t alter_server = ReadStatementCounter("Com_alter_server");
    Rebind();
    EXPECT_EQ(Parse(c.text), 0) << c.text;
    EXPECT_EQ(first_, c.first) << c.text;
    const StatementHeadRecord head = Head();
    EXPECT_EQ(head.statement_class, static_cast<uint8_t>(c.cls)) << c.text;
    EXPECT_EQ(head.change_mark, c.mark) << c.text;
    EXPECT_EQ(head.text_offset, 88) << c.text;
    EXPECT_EQ(head.table_slot_state, 2) << c.text;
    EXPECT_EQ(head.database_number, 7) << c.text;
    EXPECT_EQ(head.server_parsed, 255) << c.text;
    if (c.counter != nullptr) {
      EXPECT_EQ(ReadStatementCounter(c.counter), before + 1) << c.text;
    }
    // No statement here may count as ALTER SERVER, and that includes ALTER TABLE.
    EXPECT_EQ(ReadStatementCounter("Com_alter_server"), alter_server) << c.text;
    const std::string text = TextCopy();
    EXPECT_EQ(head.text_checksum, GetTextChecksum(text.data(), static_cast<int32_t>(text.size()))) << c.text;
    // FinishOnly adds no records, so the data ends right behind the text and its NUL: for SELECT 1
    // that is 88 + 8 + 1 = 97. RESET QUERY CACHE is not held to these lengths.
    if (std::strcmp(c.text, "RESET QUERY CACHE") != 0) {
      EXPECT_EQ(head.total_length, head.data_end) << c.text;
      EXPECT_EQ(head.data_end, head.data_end_copy) << c.text;
      EXPECT_EQ(head.data_end, 88 + text.size() + 1) << c.text;
    }
  }
}

TEST_F(StatementEntryTest, TrimmedTextIsTheSameForSemicolonAndParentheses) {
  ASSERT_EQ(Parse("SELECT 1;"), 0);
  // The head, the eight letters and the NUL, copied out before Rebind. The form in parentheses
  // must later match them byte for byte, so nothing in the head may depend on what was trimmed
  // away.
  const std::vector<uint8_t> plain(parser_.Head(), parser_.Head() + 88 + 9);
  EXPECT_EQ(TextCopy(), "SELECT 1");
  EXPECT_EQ(received.text, "SELECT 1");
  EXPECT_EQ(received.start, 7);
  Rebind();
  ASSERT_EQ(Parse("(SELECT 1)"), 0);
  EXPECT_EQ(std::vector<uint8_t>(parser_.Head(), parser_.Head() + 88 + 9), plain);
  EXPECT_EQ(received.parentheses, 0);
  // Only the pair around the whole union is taken off, so the text handed on still opens with the
  // parenthesis of its first SELECT.
  ASSERT_EQ(Parse("((SELECT 1) UNION (SELECT 2))"), 0);
  EXPECT_EQ(received.parentheses, 1);
}

TEST_F(StatementEntryTest, ShortUnknownAndMalformedStatements) {
  struct Case { const char* text; int32_t result; };
  // 25 answers USE alone and texts without any word. 502 answers a first word that starts no
  // statement, however long it is, 500 one that begins with a digit and 501 one with an underscore
  // in it.
  const Case cases[] = {
      {"USE", 25}, {"", 25}, {";;;", 25}, {"TABLE t", 502}, {"ABCDEFGHIJKLM x", 502},
      {"1abc def", 500}, {"SELECT_1 x", 501},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.result) << c.text;
}

TEST_F(StatementEntryTest, BlanksAreAnEmptyStatement) {
  const uint64_t before = ReadStatementCounter("Com_empty_query");
  // Unlike the empty text, which gives 25, a run of blanks succeeds: it gets a head of class 0 and
  // is counted, but no parser is called.
  ASSERT_EQ(Parse("          "), 0);
  EXPECT_EQ(first_, token::kEmpty);
  EXPECT_EQ(Head().statement_class, 0);
  EXPECT_EQ(ReadStatementCounter("Com_empty_query"), before + 1);
  EXPECT_EQ(received.calls, 0);
}

TEST_F(StatementEntryTest, ParsedStatementsCountInTheServersStatusRecord) {
  // Held by reference, so the second load sees the new value. The counter read by name must show
  // the same number, as both are views of one count.
  const StatusCounter& selects = ServerStatus().com[static_cast<int>(ComCounter::kSelect)];
  const uint64_t before = selects.load();
  ASSERT_EQ(Parse("SELECT 1"), 0);
  EXPECT_EQ(selects.load(), before + 1);
  EXPECT_EQ(ReadStatementCounter("Com_select"), before + 1);
}

TEST_F(StatementEntryTest, StatementsNotBuiltYetAnswer99AfterTheirHead) {
  parser_.parsers = nullptr;
  EXPECT_EQ(Parse("CALL p()"), 99);
  EXPECT_EQ(Head().server_parsed, 255);
}

// HELP answers every topic as a query of one row saying that help is not
// available: the SELECT parser gets that query's text, the topic in it as
// one literal whatever it holds.
TEST_F(StatementEntryTest, HelpIsAQueryOfOneRowSayingThereIsNone) {
  const std::string rest = " AS name, 'Help is not available on this server.' AS description, '' AS example";
  struct Case { const char* text; int32_t result; const char* topic; };
  // The topic is unquoted and then written anew between single quotes. a\'b\\c is read as a,
  // quote, b, backslash, c, and comes out as a''b\\c, with the quote and the backslash doubled. A
  // null topic marks a statement that must be refused before any parser is called.
  const Case cases[] = {
      {"HELP 'contents'", 0, "'contents'"},
      {"help contents", 0, "'contents'"},
      {"Help \"SELECT\";", 0, "'SELECT'"},
      {"HELP 'it''s'", 0, "'it''s'"},
      // A quote and a backslash inside the topic stay inside its literal.
      {"HELP 'a\\'b\\\\c'", 0, "'a''b\\\\c'"},
      {"HELP", 505, nullptr},
      {"HELP a b", 505, nullptr},
      {"HELP 'x' 'y'", 505, nullptr},
  };
  for (const Case& c : cases) {
    Rebind();
    // Parse does not clear this, and the refused cases expect a call count of zero.
    received = Received{};
    EXPECT_EQ(Parse(c.text), c.result) << c.text;
    if (c.topic == nullptr) {
      EXPECT_EQ(received.calls, 0) << c.text;
      continue;
    }
    EXPECT_EQ(received.text, std::string("SELECT ") + c.topic + rest) << c.text;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kSelect)) << c.text;
    EXPECT_EQ(Head().change_mark, 0) << c.text;
  }
}

// DO reads a select list as SELECT does and is a query for the executor;
// the first word tells the protocol to drop its rows. Clauses of a query
// have no place in it.
TEST_F(StatementEntryTest, DoIsASelectListWithoutClauses) {
  // The real parsers are needed here, since FinishOnly would accept the clauses that have to be
  // refused.
  parser_.parsers = nullptr;
  struct Case { const char* text; int32_t result; };
  const Case cases[] = {
      {"DO 1", 0}, {"do 1 + 2, 'x'", 0}, {"DO SLEEP(0)", 0}, {"DO (SELECT 1)", 0},
      {"DO", 25}, {"DO 1 FROM t", 505}, {"DO 1 WHERE 1", 505}, {"DO 1 LIMIT 1", 505}, {"DO 1 UNION SELECT 2", 505},
  };
  for (const Case& c : cases) {
    Rebind();
    const int32_t result = Parse(c.text);
    EXPECT_EQ(result, c.result) << c.text;
    if (result != 0) continue;
    EXPECT_EQ(first_, keyword::kDo) << c.text;
    EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kSelect)) << c.text;
    EXPECT_EQ(Head().change_mark, 0) << c.text;
  }
}

TEST_F(StatementEntryTest, LeadingExecutableComment) {
  // The head keeps the statement as it was sent, comment marks included, while the parser reads a
  // copy with the marks blanked. Its start counts in that copy: nine blanks, SET and one more
  // blank make 13.
  ASSERT_EQ(Parse("/*!40101 SET NAMES utf8 */"), 0);
  EXPECT_EQ(first_, keyword::kSet);
  EXPECT_EQ(TextCopy(), "/*!40101 SET NAMES utf8 */");
  EXPECT_EQ(received.text, "         SET NAMES utf8   ");
  EXPECT_EQ(received.text.substr(static_cast<size_t>(received.start)), "NAMES utf8   ");
  // Newer than this server: a plain comment, and nothing left to run.
  EXPECT_EQ(Parse("/*!80016 SET NAMES utf8 */"), 0);
  EXPECT_EQ(first_, token::kEmpty);
}

TEST_F(StatementEntryTest, SessionDiagnosticsAreClearedExceptBySHOW) {
  ASSERT_EQ(Parse("SELECT 1"), 0);
  EXPECT_EQ(session_.diagnostics_cleared, 1);
  ASSERT_EQ(Parse("SHOW WARNINGS"), 0);
  // The field counts clearings, so staying at 1 means SHOW WARNINGS left the messages of the
  // statement before it in place to be shown.
  EXPECT_EQ(session_.diagnostics_cleared, 1);
}

TEST_F(StatementEntryTest, ExplainOfATableIsDesc) {
  struct Case { const char* text; const char* desc; };
  const Case cases[] = {
      {"EXPLAIN t", "DESC t"},
      {"EXPLAIN db.t", "DESC db.t"},
      {"explain `my db` . `t`", "DESC `my db` . `t`"},
      {"EXPLAIN 'a\\'b'", "DESC 'a\\'b'"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.text), 0) << c.text;
    // The name is carried over as it was written, with its quotes, its escapes and the blanks
    // around the dot.
    EXPECT_EQ(received.text, c.desc) << c.text;
    // Counted in the rewritten text, where the name follows "DESC ", not in the EXPLAIN the test
    // sent.
    EXPECT_EQ(received.start, 5);
    EXPECT_EQ(first_, keyword::kDesc);
    EXPECT_EQ(Head().server_parsed, 0);
  }
  // A name far longer than any fixed buffer.
  const std::string name(300, 'n');
  ASSERT_EQ(Parse("EXPLAIN " + name), 0);
  EXPECT_EQ(received.text, "DESC " + name);
}

TEST_F(StatementEntryTest, ExplainOfAnythingElseIsNotBuilt) {
  // EXPLAIN of another statement, or of two words that form no table name, ends with 99 after a
  // head of class 0 and is not handed on.
  EXPECT_EQ(Parse("EXPLAIN UPDATE t SET a=1"), 99);
  EXPECT_EQ(Head().statement_class, 0);
  EXPECT_EQ(received.calls, 0);
  EXPECT_EQ(Parse("EXPLAIN a b"), 99);
}

TEST_F(StatementEntryTest, ExplainSelect) {
  // recent holds the session's recent statements, and current_recent is the index of the one now
  // running. Entry 5 can match the first EXPLAIN below. Entry 2 has the text of the second but is
  // the current one.
  session_.current_recent = 2;
  session_.recent[5] = "SELECT * FROM t";
  session_.recent[2] = "SELECT a FROM t";  // the current entry takes no part
  ASSERT_EQ(Parse("EXPLAIN SELECT * FROM t"), 0);
  StatementHeadRecord head = Head();
  EXPECT_EQ(head.statement_class, 6);
  ASSERT_NE(head.explain_reference, 0u);
  // The head stores an offset into the arena, with 0 for no reference, so it is tested before it
  // is turned into an address.
  const auto reference = LoadRecord<ExplainReference>(arena_.ConvertOffset2Addr(head.explain_reference));
  EXPECT_EQ(reference.recent_index, 5u);
  // A match replaces parsing: the reference names entry 5 and no parser runs.
  EXPECT_EQ(received.calls, 0);
  EXPECT_EQ(head.server_parsed, 0);

  // The only equal text is the current entry, so there is no reference and the SELECT behind
  // EXPLAIN goes to the parser, its start counted from SELECT.
  ASSERT_EQ(Parse("EXPLAIN SELECT a FROM t"), 0);
  head = Head();
  EXPECT_EQ(head.statement_class, 6);
  EXPECT_EQ(head.explain_reference, 0u);
  EXPECT_EQ(received.text, "SELECT a FROM t");
  EXPECT_EQ(received.start, 7);

  // EXTENDED is dropped along with EXPLAIN, and the rest keeps its letter case.
  ASSERT_EQ(Parse("EXPLAIN EXTENDED select b from t"), 0);
  EXPECT_EQ(Head().statement_class, 6);
  EXPECT_EQ(received.text, "select b from t");
}

TEST_F(StatementEntryTest, Deallocate) {
  const uint64_t before = ReadStatementCounter("Com_dealloc_sql");
  // The statement is removed when it runs, not while it is parsed.
  for (const char* text : {"DEALLOCATE PREPARE s", "deallocate prepare `q`"}) {
    // Taken anew for each statement, because running the one before has already added a name.
    const size_t removedBefore = session_.removed.size();
    ASSERT_EQ(Parse(text), 0) << text;
    EXPECT_EQ(session_.removed.size(), removedBefore);
    EXPECT_EQ(Head().statement_class, 0);
    // Runs while this statement's head is still the latest, since the name to drop is found
    // through it.
    EXPECT_EQ(RunDropPrepared(arena_, parser_.Head(), session_), 0);
  }
  EXPECT_EQ(session_.removed, (std::vector<std::string>{"s", "q"}));
  EXPECT_EQ(Parse("DEALLOCATE PREPARE s t"), 830);
  EXPECT_EQ(parser_.errorWord, 2);
  EXPECT_EQ(Parse("DEALLOCATE s"), 830);
  EXPECT_EQ(Parse("DEALLOCATE PREPARE"), 830);
  // Two statements that parsed and three that were refused: the counter rises for every attempt,
  // not for successes.
  EXPECT_EQ(ReadStatementCounter("Com_dealloc_sql"), before + 5);
}

TEST_F(StatementEntryTest, FlushAndUnlock) {
  ASSERT_EQ(Parse("FLUSH TABLES"), 0);
  StatementHeadRecord head = Head();
  EXPECT_EQ(head.statement_class, 18);
  EXPECT_EQ(head.flush_target_or_records, 318u);
  EXPECT_EQ(head.total_length, head.data_end);
  EXPECT_EQ(head.data_end, head.data_end_copy);
  // The forms a dump and the admin tool send, and what they must not take;
  // the target is STATUS wherever it stands, else the first log switch
  // (LOGS, BINARY LOGS), else the first option's word; STATUS and a log
  // switch together are not built.
  struct FlushCase {
    const char* text;
    int32_t result;
    // 0 means that no target is compared, either because the statement fails or because only its
    // acceptance matters.
    uint32_t target;
  } flushes[] = {
      {"FLUSH /*!40101 LOCAL */ TABLES", 0, 318},
      {"FLUSH NO_WRITE_TO_BINLOG TABLES db.t, `t 2`", 0, 318},
      {"FLUSH TABLES t", 0, 318},
      {"FLUSH HOSTS, STATUS", 0, 312},
      {"FLUSH LOGS, STATUS", 99, 0},
      {"FLUSH STATUS, BINARY LOGS", 99, 0},
      {"FLUSH LOCAL LOGS", 0, keyword::kLogs},
      {"FLUSH ERROR LOGS, BINARY LOGS, LOGS", 0, keyword::kBinary},
      {"FLUSH ERROR LOGS, PRIVILEGES, QUERY CACHE, HOSTS", 0, 0},
      {"FLUSH TABLES WITH READ LOCK", 0, keyword::kLock},
      {"FLUSH TABLES t WITH READ LOCK", 99, 0},
      {"FLUSH TABLES t FOR EXPORT", 99, 0},
      {"FLUSH", 836, 0},
      {"FLUSH LOCAL", 836, 0},
      {"FLUSH TABLES t,", 836, 0},
      {"FLUSH TABLES, STATUS", 836, 0},
      {"FLUSH LOGS STATUS", 836, 0},
      {"FLUSH ERROR", 836, 0},
      {"FLUSH TABLES FOR EXPORT", 836, 0},
      {"FLUSH TABLES WITH READ", 836, 0},
      {"FLUSH NOTHING", 836, 0},
  };
  // 836 answers a form that is no FLUSH, and 99 one that is understood but not built. HOSTS,
  // STATUS shows STATUS winning from second place. In ERROR LOGS, BINARY LOGS, LOGS the first item
  // is no log switch, so BINARY is the target.
  for (const FlushCase& c : flushes) {
    ASSERT_EQ(Parse(c.text), c.result) << c.text;
    if (c.result == 0 && c.target != 0) {
      EXPECT_EQ(Head().flush_target_or_records, c.target) << c.text;
    }
  }

  ASSERT_EQ(Parse("UNLOCK tables"), 0);
  head = Head();
  EXPECT_EQ(head.statement_class, 24);
  EXPECT_EQ(head.change_mark, 1);
  // Anything but TABLES after UNLOCK, or nothing at all, has a code of its own.
  EXPECT_EQ(Parse("UNLOCK t"), 839);
  EXPECT_EQ(Parse("UNLOCK"), 839);
}

TEST_F(StatementEntryTest, RoutineDefinitions) {
  struct Case { const char* text; int32_t result; uint8_t alter; };
  const Case cases[] = {
      {"CREATE PROCEDURE p() BEGIN SELECT 1; END", 0, 0},
      {"ALTER EVENT e ENABLE", 0, 1},
      {"DROP PROCEDURE p", 502, 0},
  };
  for (const Case& c : cases) {
    KeywordID first = 0;
    // Definitions come in by an entry of their own. The checks below run for the refused DROP too:
    // its 502 comes only after the head, the create record and the routine record have been
    // written.
    ASSERT_EQ(parser_.ParseRoutineDefinition(c.text, static_cast<int32_t>(std::strlen(c.text)), &first, &session_),
              c.result)
        << c.text;
    // The same keyword is set for all three texts, though none of them defines a trigger.
    EXPECT_EQ(parser_.definitionKeyword, keyword::kTrigger);
    const StatementHeadRecord head = Head();
    EXPECT_EQ(head.statement_class, 33);
    ASSERT_NE(head.first_record, 0u);
    const auto create = LoadRecord<CreateRecord>(arena_.ConvertOffset2Addr(head.first_record));
    EXPECT_EQ(create.kind, kCreateRoutine);
    ASSERT_NE(parser_.routineRecord, nullptr);
    // The create record stores an arena offset, which must lead to the very record the parser
    // keeps a pointer to.
    EXPECT_EQ(arena_.ConvertOffset2Addr(create.definition), parser_.routineRecord);
    if (c.result == 0) {
      // This byte is what tells ALTER from CREATE, as both write the same kind of create record.
      EXPECT_EQ(parser_.routineRecord[5], c.alter) << c.text;
      EXPECT_EQ(head.server_parsed, 255);
    }
  }
  KeywordID first = 0;
  // An empty definition is accepted here, whereas ParseStatement answers an empty text with 25.
  EXPECT_EQ(parser_.ParseRoutineDefinition("", 0, &first, &session_), 0);
}

TEST_F(StatementEntryTest, WithoutAStatementBuffer) {
  ServerSqlParser parser;
  KeywordID first = 0;
  // This parser was given no arena, and the call must return 4 without needing the session, which
  // is null as well.
  EXPECT_EQ(parser.ParseStatement("SELECT 1", 8, &first, nullptr), 4);
}

TEST_F(StatementEntryTest, RandomBytesStayInsideTextAndBuffers) {
  // The seed is fixed, so a round that fails comes back the same on the next run.
  std::mt19937 random(2212);
  // Rounds take these in turn: the first is rich in letters of keywords and in comment marks, the
  // second in quotes, escapes and bytes above 0x7F.
  const char* alphabets[] = {
      "SELECTFROMWHERE EXPLAIN FLUSH UNLOCK DEALLOCATE PREPARE/*!*/-#'\"`\\();.,=<>1e5x\n",
      "ab ;'\"`\\/*!-#.()\x81\x5c\xd5\xff\t\r",
  };
  // The real parsers run, so the noise goes beyond the entry into whatever statement it happens to
  // form.
  parser_.parsers = nullptr;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = ::trelun::testing::RandomText(random, alphabets[round % 2], 80);
    auto copy = ::trelun::testing::ExactCopy(text);
    session_.sql_mode = static_cast<uint32_t>(random() % 2 ? 0x200 : 0) | (random() % 2 ? 0x8u : 0u);
    // One gbk and one utf8 collation, so the same kind of bytes is read both with and without
    // double-byte characters that can hide a backslash.
    session_.collation = random() % 2 ? 28 : 33;
    KeywordID first = 0;
    (void)parser_.ParseStatement(copy.get(), static_cast<int32_t>(text.size()), &first, &session_);
    char* p = copy.get();
    int32_t shared = 1;
    TokenList list;
    if (parser_.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list) == 0) {
      for (int32_t i = 0; i < list.count; ++i) {
        // The bound holds even when p has moved to a private copy, because that copy is as long as
        // the text.
        ASSERT_LE(list.offsets[i], static_cast<int32_t>(text.size()));
        (void)parser_.GetTokenID(list, i);
      }
    }
    EXPECT_EQ(std::string(copy.get(), text.size()), text);  // the caller's text is only read
    // Between rebinds up to 200 statements follow each other on the same buffer, so the entry also
    // has to cope with what earlier rounds left.
    if (round % 200 == 0) Rebind();
  }
}

}  // namespace
}  // namespace trelun
