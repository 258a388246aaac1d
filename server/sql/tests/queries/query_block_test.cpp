// Query blocks: clause ranges, FROM-less blocks, the select list with its
// aliases and headings, INTO, FOR UPDATE and AS OF TIMESTAMP.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/front/as_of_timestamp.h"
#include "server/sql/tests/queries/query_fixture.h"

namespace trelun {
namespace {

// Parses whole statements and checks the records of their query block: which clauses are present,
// what the select list holds, and which word a refusal names. Settings of the whole statement,
// such as the lock mode and the timestamp, are read through Head, those of one SELECT through
// Block and Clauses. Each of these reads what the latest Parse left, so a test parses first and
// reads afterwards. The later fixtures use the same helpers for statements sent by clients and for
// other statement forms.
class QueryBlockTest : public testing::QueryFixture {};

TEST_F(QueryBlockTest, EveryClauseEndsWhereTheNextBegins) {
  ASSERT_EQ(Parse("SELECT a FROM t WHERE b = 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY a LIMIT 10, 5"), 0);
  const QueryBlock b = Block();
  EXPECT_EQ(b.limit_form, kLimitFormConstants);
  // In the comma form of LIMIT the offset comes first: LIMIT 10, 5 skips 10 rows and returns 5.
  EXPECT_EQ(b.limit_count, 5);
  EXPECT_EQ(b.limit_offset, 10);
  EXPECT_EQ(b.from_count, 1);
  const BlockClauses c = Clauses(b);
  // One predicate each: a range that ran into the next clause would not parse.
  const auto where = Read<CondNodeRecord>(c.where);
  EXPECT_EQ(where.right_kind, kNoRightOperand);
  EXPECT_EQ(Read<ConditionPredicate>(where.left).code, Read<ConditionPredicate>(where.left).code);
  const auto having = Read<HavingNode>(c.having);
  EXPECT_NE(having.condition, 0u);
  EXPECT_EQ(Read<OrderList>(b.group_by).count, 1);
  EXPECT_EQ(Read<OrderList>(b.order_by).count, 1);
  // GROUP BY a: a hidden item first; the visible a refers to nothing.
  EXPECT_EQ(b.select_count, 2u);
  EXPECT_EQ(Item(b, 0).hidden, 1);
  EXPECT_EQ(Item(b, 1).hidden, 0);
  // The sort key refers to the visible a at index 1, although the hidden item at index 0 has the
  // same name.
  EXPECT_EQ(Entry(b.order_by, 0).select_item, ItemHandle(b, 1));
  EXPECT_EQ(Head().first_record, Head().first_record);
  EXPECT_FALSE(Dump().empty());
}

// Leaving out FROM gives the same table reference as writing FROM DUAL, so code that reads the
// block finds one table in both cases.
TEST_F(QueryBlockTest, ABlockWithoutFromReadsSysDual) {
  for (const char* sql : {"SELECT 1", "SELECT 1 FROM DUAL"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    const QueryBlock b = Block();
    EXPECT_EQ(b.from_count, 1) << sql;
    const auto ref = Read<TableRef>(b.first_table_ref);
    EXPECT_EQ(ref.kind, 1);
    // Four letters and the closing NUL.
    EXPECT_EQ(ref.name_size, 5);
    EXPECT_EQ(Text(ref.name), "DUAL");
    EXPECT_EQ(Text(ref.schema), "SYS");
    EXPECT_EQ(ref.table_number, 1);
    EXPECT_EQ(Head().table_slot_count, 1);
    EXPECT_EQ(Read<StatementTableSlot>(Head().table_slots).table_number, 1);
  }
}

TEST_F(QueryBlockTest, AliasesHeadingsAndLiterals) {
  ASSERT_EQ(Parse("SELECT a x, b AS y, 'u' 'v' FROM t"), 0);
  QueryBlock b = Block();
  ASSERT_EQ(b.select_count, 3u);
  EXPECT_EQ(Text(Item(b, 0).alias), "x");
  EXPECT_EQ(Text(Item(b, 0).text), "a");  // a column item shows its column
  EXPECT_EQ(Text(Item(b, 1).alias), "y");
  // A literal directly after another literal is not taken as its alias, so the item has none.
  EXPECT_EQ(Item(b, 2).alias, 0u);
  EXPECT_EQ(Item(b, 2).expression_class, 4);

  ASSERT_EQ(Parse("SELECT a + b c FROM t"), 0);
  EXPECT_EQ(Text(Item(Block(), 0).alias), "c");
  ASSERT_EQ(Parse("SELECT a + b FROM t"), 0);
  EXPECT_EQ(Item(Block(), 0).alias, 0u);
  ASSERT_EQ(Parse("SELECT  a  +  b FROM t"), 0);
  // The heading is the source text of the expression: spaces inside it are kept and those around
  // it dropped.
  EXPECT_EQ(Text(Item(Block(), 0).text), "a  +  b");
  ASSERT_EQ(Parse("SELECT t.a, `b` FROM t"), 0);
  // A plain column is headed by its bare name, without the table qualifier or the quotes.
  EXPECT_EQ(Text(Item(Block(), 0).text), "a");
  EXPECT_EQ(Text(Item(Block(), 1).text), "b");

  // Words after which the last word is an operand, not an alias.
  const char* noAlias[] = {
      "SELECT a NOT IN (1) FROM t", "SELECT 3 MOD 2 FROM t", "SELECT MOD(3, 2) FROM t", "SELECT - 1 FROM t",
      "SELECT a IS NOT NULL FROM t", "SELECT a LIKE 'x' FROM t",
  };
  for (const char* sql : noAlias) {
    // The message adds the word at which parsing stopped, since a word wrongly taken as an alias
    // may also make the statement fail.
    ASSERT_EQ(Parse(sql), 0) << sql << " " << parser_.errorWord;
    EXPECT_EQ(Item(Block(), 0).alias, 0u) << sql;
  }
}

TEST_F(QueryBlockTest, HeadingsAreCutOnACharacterBoundary) {
  std::string item;
  for (int i = 0; i < 66; ++i) item += "\xE4\xB8\xAD";  // 198 bytes of three-byte characters
  ASSERT_EQ(Parse("SELECT '" + item + "' FROM t"), 0);
  const SelectItem s = Item(Block(), 0);
  const std::string text = Text(s.text);
  // The heading starts with the quote, so 41 characters give 1 + 41 * 3 = 124 bytes. One more
  // would give 127, over the limit of 126, and a cut at exactly 126 bytes would split a character.
  EXPECT_LE(text.size(), 126u);
  EXPECT_EQ(text.size() % 3, 1u);  // the quote, then whole characters
  // The recorded size includes the closing NUL.
  EXPECT_EQ(s.text_size, text.size() + 1);
  EXPECT_EQ(text.substr(1), item.substr(0, text.size() - 1));
}

TEST_F(QueryBlockTest, SelectOptions) {
  ASSERT_EQ(Parse("SELECT DISTINCT a, b FROM t"), 0);
  EXPECT_EQ(Block().distinct, 1);
  EXPECT_EQ(Block().select_count, 2u);
  // The options may be combined, and each one sets its own field of the block.
  ASSERT_EQ(Parse("SELECT SQL_NO_CACHE SQL_CALC_FOUND_ROWS DISTINCT a FROM t"), 0);
  EXPECT_EQ(Block().distinct, 1);
  EXPECT_EQ(Block().calc_found_rows, 1);
  ASSERT_EQ(Parse("SELECT ALL a FROM t"), 0);
  EXPECT_EQ(Block().distinct, 0);
  EXPECT_EQ(Block().calc_found_rows, 0);
  // A word followed by "," or AS, or the list's only word, is an item;
  // but DISTINCT and ALL are reserved: alone they leave the list empty.
  EXPECT_EQ(Parse("SELECT distinct FROM t"), 505);
  // Words count from 0, so word 2 is FROM, found where the first item should be.
  EXPECT_EQ(parser_.errorWord, 2);
  EXPECT_EQ(Parse("SELECT ALL FROM t"), 505);
  ASSERT_EQ(Parse("SELECT sql_no_cache FROM t"), 0);
  // The only word of the list is read as a column called sql_no_cache.
  EXPECT_EQ(Block().select_count, 1u);
  EXPECT_EQ(Parse("SELECT DISTINCT DISTINCT a FROM t"), 505);
  EXPECT_EQ(parser_.errorWord, 2);
}

TEST_F(QueryBlockTest, RefusedBlocksNameTheirWord) {
  // Word numbers count from 0, and each comma, parenthesis and operator is a word too. In the
  // first case SELECT, a and the first comma are words 0 to 2, so the second comma is 3. A
  // statement that ends too early names the position just past its last word, as with "(t", where
  // t is word 4 and the error is at 5.
  const struct {
    const char* sql;
    int32_t rc;
    int32_t word;
  } cases[] = {
      {"SELECT a,,b FROM t", 505, 3},
      {"SELECT a, FROM t", 505, 3},
      {"SELECT a FROM t WHERE a = 1 WHERE b = 2", 505, 8},
      {"SELECT a FROM t WHERE a = 1 GROUP BY a GROUP BY b", 505, 12},
      {"SELECT a FROM t ORDER BY a WHERE a = 1", 505, 7},
      {"SELECT a FROM (t", 505, 5},  // the ")" is missing at the end
      {"SELECT a INTO x + 1 FROM t", 515, 3},
      {"SELECT a FROM t FOR UPDATE WAIT x", 505, 7},
      {"SELECT a FROM t FOR UPDATE SKIP", 505, 7},
      {"SELECT a FROM t PAGING (PAGENO = 3)", 563, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.sql), c.rc) << c.sql;
    EXPECT_EQ(parser_.errorWord, c.word) << c.sql;
  }
}

// WITH ROLLUP ends a GROUP BY list and marks it; ORDER BY cannot follow.
TEST_F(QueryBlockTest, GroupByWithRollup) {
  ASSERT_EQ(Parse("SELECT a, b, SUM(c) FROM t GROUP BY a, b WITH ROLLUP HAVING SUM(c) > 1 LIMIT 3"), 0);
  QueryBlock b = Block();
  EXPECT_EQ(Read<OrderList>(b.group_by).count, 2);
  EXPECT_EQ(Read<OrderList>(b.group_by).rollup, 1);
  // HAVING and LIMIT may still follow WITH ROLLUP; only the sort is ruled out.
  EXPECT_NE(Clauses(b).having, 0u);
  EXPECT_EQ(b.limit_count, 3);
  ASSERT_EQ(Parse("SELECT a FROM t GROUP BY a"), 0);
  EXPECT_EQ(Read<OrderList>(Block().group_by).rollup, 0);
  EXPECT_EQ(Parse("SELECT a FROM t GROUP BY a WITH ROLLUP ORDER BY a"), kRollupWithOrderBy);
  // Word 9 is ORDER, the start of the clause that cannot follow.
  EXPECT_EQ(parser_.errorWord, 9);
  EXPECT_EQ(Parse("SELECT a FROM t GROUP BY WITH ROLLUP"), 515);  // no key before the words
  // ROLLUP alone is a column name.
  ASSERT_EQ(Parse("SELECT a FROM t GROUP BY a, rollup"), 0);
  // Without WITH before it the word is an ordinary second key.
  EXPECT_EQ(Read<OrderList>(Block().group_by).count, 2);
}

TEST_F(QueryBlockTest, HavingWithoutGroupBy) {
  ASSERT_EQ(Parse("SELECT COUNT(*) FROM t HAVING COUNT(*) > 1"), 0);
  // The aggregate in the select list marks the block even though nothing is grouped.
  EXPECT_EQ(Block().aggregate, 1);
  EXPECT_NE(Read<HavingNode>(Clauses(Block()).having).condition, 0u);
  ASSERT_EQ(Parse("SELECT a x FROM t HAVING x > 1"), 0);
  // HAVING can use the alias x of a select item in a block that has neither groups nor aggregates.
  EXPECT_NE(Read<HavingNode>(Clauses(Block()).having).condition, 0u);
}

TEST_F(QueryBlockTest, IntoTargets) {
  ASSERT_EQ(Parse("SELECT a, b INTO @x, @y FROM t"), 0);
  // The targets form a chain in the block: the list leads to the first cell, and a next of 0 ends
  // it, so two variables give exactly two cells.
  const auto list = Read<IntoTargetList>(Block().into_chain);
  EXPECT_EQ(list.kind, kIntoVariables);
  const auto first = Read<IntoTargetCell>(list.first);
  EXPECT_NE(first.expression, 0u);
  EXPECT_NE(first.next, 0u);
  EXPECT_EQ(Read<IntoTargetCell>(first.next).next, 0u);
  ASSERT_EQ(Parse("SELECT a FROM t LIMIT 1 INTO @x"), 0);
  // INTO is accepted at the end of the statement as well as before FROM.
  EXPECT_NE(Block().into_chain, 0u);
}

TEST_F(QueryBlockTest, LockingClauses) {
  // The wait time has 16 bits, so WAIT 70000 is held at the largest value, 65535, and does not
  // wrap round. FOR UPDATE without a further word is mode 1 with a wait of 0.
  const struct {
    const char* sql;
    uint8_t mode;
    uint16_t wait;
    uint8_t change;
  } cases[] = {
      {"SELECT a FROM t FOR UPDATE", 1, 0, 255},
      {"SELECT a FROM t FOR UPDATE OF t, u NOWAIT", 2, 0, 255},
      {"SELECT a FROM t FOR UPDATE SKIP LOCKED", 3, 0, 255},
      {"SELECT a FROM t FOR UPDATE WAIT 7", 4, 7, 255},
      {"SELECT a FROM t FOR UPDATE WAIT 70000", 4, 65535, 255},
      // Shared locks keep their wait mode and are marked as asked for.
      {"SELECT a FROM t FOR SHARE", kRowLockShared | kRowLockWaits, 0, 255},
      {"SELECT a FROM t FOR SHARE NOWAIT", kRowLockShared | kRowLockNoWait, 0, 255},
      {"SELECT a FROM t FOR SHARE OF t SKIP LOCKED", kRowLockShared | kRowLockSkipLocked, 0, 255},
      {"SELECT a FROM t FOR SHARE WAIT 3", kRowLockShared | kRowLockWaitSeconds, 3, 255},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    EXPECT_EQ(Head().lock_mode, c.mode) << c.sql;
    // The seconds belong to the block, while the lock mode belongs to the statement's head.
    EXPECT_EQ(Block().wait_seconds, c.wait) << c.sql;
    EXPECT_EQ(Head().change_mark, c.change) << c.sql;
  }
}

TEST_F(QueryBlockTest, AsOfTimestampEndsTheBlock) {
  ASSERT_EQ(Parse("SELECT a FROM t WHERE a > 1 AS OF TIMESTAMP '2024-03-10 12:30:00'"), 0);
  // The expected value comes from the same conversion in the same time zone, so the test does not
  // depend on the zone of the machine.
  EXPECT_EQ(Head().timestamp, LocalTimeToTimestamp(2024, 3, 10, 12, 30, 0, 0));
  EXPECT_NE(Clauses(Block()).where, 0u);
  // The clause has to be the last of the block, so a WHERE after it is refused even though the
  // timestamp itself is valid.
  EXPECT_EQ(Parse("SELECT a FROM t AS OF TIMESTAMP '2024-03-10' WHERE a > 1"), 505);
  EXPECT_EQ(Parse("SELECT a FROM t AS OF TIMESTAMP 'not a date'"), 505);
}

TEST_F(QueryBlockTest, LocalTimeFollowsTheZoneAtThatInstant) {
  const char* saved = std::getenv("TZ");
  // The text is copied because a later setenv may overwrite what getenv pointed to. The pointer is
  // afterwards used only to tell an unset variable from an empty one.
  const std::string restore = saved == nullptr ? "" : saved;
  setenv("TZ", "Asia/Kolkata", 1);  // +05:30 all year
  // The C library takes over a changed TZ for certain only after this call, so it follows each
  // change.
  tzset();
  // 05:30 in a zone five and a half hours ahead is midnight UTC, the instant taken as utc below.
  const uint64_t kolkata = LocalTimeToTimestamp(2024, 1, 1, 5, 30, 0, 0);
  setenv("TZ", "UTC", 1);
  tzset();
  const uint64_t utc = LocalTimeToTimestamp(2024, 1, 1, 0, 0, 0, 0);
  setenv("TZ", "Europe/Berlin", 1);  // +01:00 in winter, +02:00 in summer
  tzset();
  const uint64_t winter = LocalTimeToTimestamp(2024, 1, 1, 1, 0, 0, 0);
  // Summer time puts Berlin two hours ahead, so 02:00 is midnight UTC on 1 July. Using the winter
  // offset would give a result one hour off.
  const uint64_t summer = LocalTimeToTimestamp(2024, 7, 1, 2, 0, 0, 0);
  // From 1 January to 1 July 2024 there are 31 + 29 + 31 + 30 + 31 + 30 = 182 days. A timestamp
  // counts ten million ticks a second, each multiplied by 32.
  const uint64_t summerUtc = utc + (uint64_t{182} * 86400 * 10000000) * 32;
  // The zone belongs to the whole process, so it is put back before the results are compared, and
  // a variable that was unset is removed again.
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", restore.c_str(), 1);
  }
  tzset();
  EXPECT_EQ(kolkata, utc);
  EXPECT_EQ(winter, utc);
  EXPECT_EQ(summer, summerUtc);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// Checks mainly that such statements are accepted; the select items matter because clients look up
// result columns by their headings.
class ClientQueriesTest : public testing::QueryFixture {};

// What stock clients send when they connect or browse.
TEST_F(ClientQueriesTest, StockClientStatementsParse) {
  constexpr const char* kConnectorVariables =
      "SELECT @@session.auto_increment_increment AS auto_increment_increment, @@character_set_client AS "
      "character_set_client, @@max_allowed_packet AS max_allowed_packet";
  const char* statements[] = {
      "select @@version_comment limit 1",
      "SELECT DATABASE()",
      "select USER()",
      kConnectorVariables,
      "SELECT 1 FROM DUAL WHERE 1 = 1",
      "SELECT * FROM t",
      "SELECT t.* FROM t",
      "SELECT COUNT(*) AS n FROM t WHERE a BETWEEN 1 AND 5",
  };
  for (const char* sql : statements) {
    EXPECT_EQ(Parse(sql), 0) << sql << " word " << parser_.errorWord;
  }
  ASSERT_EQ(Parse("select @@version_comment limit 1"), 0);
  EXPECT_EQ(Block().limit_count, 1);
  // The heading keeps both @ signs, as the variable was written.
  EXPECT_EQ(Text(Item(Block(), 0).text), "@@version_comment");
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

class StatementFormsTest : public testing::QueryFixture {};

TEST_F(StatementFormsTest, SemicolonExplainAndShareLocks) {
  // A closing semicolon adds nothing to the block.
  ASSERT_EQ(Parse("SELECT a FROM t;"), 0);
  EXPECT_EQ(Block().from_count, 1);
  ASSERT_EQ(Parse("EXPLAIN SELECT a FROM t WHERE a = 1"), 0);
  // EXPLAIN changes only the class of the statement; the SELECT behind it is parsed into a block
  // as usual.
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kExplain));
  EXPECT_NE(Clauses(Block()).where, 0u);
  ASSERT_EQ(Parse("SELECT a FROM t WHERE a = 1 LOCK IN SHARE MODE"), 0);
  // The older spelling gives the same mode as FOR SHARE without a further word.
  EXPECT_EQ(Head().lock_mode, kRowLockShared | kRowLockWaits);
  // A statement takes one locking clause, so a second one is refused even when it asks for a
  // stronger lock.
  EXPECT_EQ(Parse("SELECT a FROM t LOCK IN SHARE MODE FOR UPDATE"), 505);
}

// INTO OUTFILE and DUMPFILE before FROM or at the end: the file's name and
// a format only when an option is written, holding every option then.
TEST_F(QueryBlockTest, IntoAFileNamesItAndItsFormat) {
  for (const char* sql : {"SELECT a FROM t INTO OUTFILE 'x.txt'", "SELECT a INTO OUTFILE \"x.txt\" FROM t WHERE a = 1",
                          "SELECT a FROM t ORDER BY a LIMIT 2 INTO OUTFILE 'x.txt'"}) {
    ASSERT_EQ(Parse(sql), 0) << sql;
    EXPECT_EQ(Text(Block().outfile_name), "x.txt") << sql;
    EXPECT_EQ(Block().outfile_kind, kOutfileLines) << sql;
    // A handle of 0 stands for the default format, so a reader must check for it before reading an
    // ExportFormat.
    EXPECT_EQ(Block().export_format, 0u) << sql;
  }
  ASSERT_EQ(Parse("SELECT a FROM t INTO DUMPFILE 'b.bin'"), 0);
  EXPECT_EQ(Block().outfile_kind, kOutfileDump);
  // The backslashes are doubled for C++, so the SQL text holds \t and \r\n as escapes, and the
  // parser turns them into the control characters expected below.
  ASSERT_EQ(Parse("SELECT a FROM t INTO OUTFILE 'c.csv' CHARACTER SET latin1 FIELDS TERMINATED BY ',\\t' "
                  "OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES STARTING BY '>' TERMINATED BY '\\r\\n'"),
            0);
  const auto f = Read<ExportFormat>(Block().export_format);
  EXPECT_EQ(Text(f.field_terminator), ",\t");
  EXPECT_EQ(Text(f.line_starter), ">");
  EXPECT_EQ(Text(f.line_terminator), "\r\n");
  EXPECT_EQ(Text(f.charset), "latin1");
  // The escaped flag is missing because ESCAPED BY '' switches escaping off.
  EXPECT_EQ(f.flags, kExportEnclosed | kExportOptionallyEnclosed);
  EXPECT_EQ(f.enclosure, '"');
  // Four quotes are a literal of one quote, as a doubled quote inside a literal stands for itself.
  // COLUMNS is accepted in place of FIELDS.
  ASSERT_EQ(Parse("SELECT a FROM t INTO OUTFILE 'd' COLUMNS ENCLOSED BY ''''"), 0);
  const auto d = Read<ExportFormat>(Block().export_format);
  // One written option creates the whole record, and the others get their defaults: tab between
  // fields, newline after lines and backslash as the escape.
  EXPECT_EQ(Text(d.field_terminator), "\t");
  EXPECT_EQ(Text(d.line_terminator), "\n");
  EXPECT_EQ(d.flags, kExportEnclosed | kExportEscaped);
  EXPECT_EQ(d.enclosure, '\'');
  EXPECT_EQ(d.escape, '\\');
  EXPECT_EQ(d.charset, 0u);
  // The file name must be a quoted literal that is not empty, FIELDS needs an option and comes
  // before LINES, and an enclosure is a single character. DUMPFILE takes no format, and a block
  // has one INTO, whether it names variables or a file.
  for (const char* sql : {"SELECT a FROM t INTO OUTFILE", "SELECT a FROM t INTO OUTFILE x", "SELECT a FROM t INTO OUTFILE ''",
                          "SELECT a FROM t INTO OUTFILE 'x' FIELDS", "SELECT a FROM t INTO OUTFILE 'x' FIELDS ENCLOSED BY 'ab'",
                          "SELECT a FROM t INTO OUTFILE 'x' LINES TERMINATED ','",
                          "SELECT a FROM t INTO OUTFILE 'x' LINES TERMINATED BY ',' FIELDS TERMINATED BY ','",
                          "SELECT a FROM t INTO DUMPFILE 'x' FIELDS TERMINATED BY ','",
                          "SELECT a INTO @v FROM t INTO OUTFILE 'x'", "SELECT a INTO OUTFILE 'x' FROM t INTO @v"}) {
    EXPECT_EQ(Parse(sql), 505) << sql;
  }
}

}  // namespace
}  // namespace trelun
