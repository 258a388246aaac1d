// The client's SELECT: query blocks and set operations, locking and
// paging, AS OF TIMESTAMP, the FROM list and its joins, the select list
// and ordering, as tables of cases over the records of the document.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/tests/parser/parsed_statement.h"
#include "core/common/result_codes.h"
#include "core/dates/as_of_instant.h"
#include "core/session/from_records.h"
#include "core/session/limit_reader.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "platform/tests/support/time_zone_scope.h"

namespace trelun::client {
namespace {

using testing::Parsed;

// A parsed query with readers of its records.
struct Query : Parsed {
  // Check rc before using the readers: a refused statement leaves head null, and the readers of
  // the first block start from head.
  explicit Query(const std::string& text) : Parsed(text) {}
  template <typename R>
  R At(uint32_t handle) const {
    // A handle carries no type, so the caller must choose the R that was stored there. The result
    // is a copy.
    return LoadRecord<R>(Record(handle));
  }
  QueryBlock Block() const { return At<QueryBlock>(Head().first_record); }
  BlockClauses Clauses() const { return At<BlockClauses>(Block().clauses); }
  std::vector<SelectItem> Items(const QueryBlock& b) const {
    std::vector<SelectItem> items;
    // Follows the next handles until 0. Hidden items, which GROUP BY and ORDER BY add, are in the
    // chain too, so the size can exceed the number of items written in the statement.
    for (uint32_t h = b.first_select_item; h != 0; h = At<SelectItem>(h).next) items.push_back(At<SelectItem>(h));
    return items;
  }
  // Reads up to the terminating NUL and does not test for handle 0, so a caller that may meet an
  // absent text must test first.
  std::string Text(uint32_t handle) const { return reinterpret_cast<const char*>(Record(handle)); }
  // The full name is needed: inside trelun::client, plain TableRef is the parser's own list entry
  // with different fields.
  trelun::TableRef Ref(uint32_t handle) const { return At<trelun::TableRef>(handle); }
  JoinNode Node(uint32_t handle) const { return At<JoinNode>(handle); }
};

struct Refusal {
  const char* text;
  int32_t rc;
  // Words count from 0, and punctuation counts as a word. In "SELECT a, FROM t" the comma is 2 and
  // FROM is 3. A statement that ends too early reports the index after its last word; -1 leaves
  // the word unchecked.
  int32_t errorWord;
};

void ExpectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    // A new parser for each case, so no error word or table is carried over from the case before.
    const Query q(c.text);
    EXPECT_EQ(q.rc, c.rc);
    // A refusal must not hand out a partly built document.
    EXPECT_EQ(q.head, nullptr);
    if (c.errorWord >= 0) {
      EXPECT_EQ(q.parser.ErrorWord(), c.errorWord);
    }
  }
}

TEST(ClientSelect, GroupByHavingBlock) {
  const Query q("SELECT a FROM t GROUP BY a HAVING COUNT(*) > 1");
  ASSERT_EQ(q.rc, kOk);
  const QueryBlock b = q.Block();
  EXPECT_EQ(b.set_link, 0u);
  EXPECT_EQ(b.block_number, 1);
  const auto items = q.Items(b);
  // The statement lists one item, but GROUP BY a puts a hidden one of its own in front, so the
  // chain holds two.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].hidden, 1);
  // The hidden item's text is in upper case, while the listed item keeps the case it was written
  // in.
  EXPECT_EQ(q.Text(items[0].text), "A");
  EXPECT_EQ(items[1].hidden, 0);
  EXPECT_EQ(q.Text(items[1].text), "a");
  EXPECT_EQ(b.select_count, 2u);
  const OrderList group = q.At<OrderList>(b.group_by);
  EXPECT_EQ(group.count, 1);
  // The group entry points at the hidden item, not at the listed a, although both name the same
  // column.
  EXPECT_EQ(q.At<OrderItem>(group.entries).select_item, b.first_select_item);
  const HavingNode having = q.At<HavingNode>(q.Clauses().having);
  EXPECT_NE(having.condition, 0u);
  EXPECT_EQ(q.Head().statement_class, static_cast<uint8_t>(StatementClass::kSelect));
  EXPECT_EQ(q.Head().change_mark, 0);
}

TEST(ClientSelect, SetOperationsLinkTheirBlocks) {
  struct Case {
    const char* text;
    uint8_t op;
  };
  const Case cases[] = {
      {"SELECT a FROM t UNION SELECT b FROM u", kSetOpUnion},
      {"SELECT a FROM t UNION DISTINCT SELECT b FROM u", kSetOpUnion},
      {"SELECT a FROM t UNION ALL SELECT b FROM u", kSetOpUnionAll},
      {"SELECT a FROM t INTERSECT SELECT b FROM u", kSetOpIntersect},
      {"SELECT a FROM t EXCEPT SELECT b FROM u", kSetOpExcept},
      {"SELECT a FROM t MINUS SELECT b FROM u", kSetOpExcept},
      {"(SELECT a FROM t) UNION (SELECT b FROM u)", kSetOpUnion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Query q(c.text);
    ASSERT_EQ(q.rc, kOk);
    const QueryBlock first = q.Block();
    // Handle 0 means that no set operation follows, so the last block of a chain has 0 here, as
    // checked for the second block below.
    ASSERT_NE(first.set_link, 0u);
    const auto link = q.At<SetOperationLink>(first.set_link);
    EXPECT_EQ(link.op, c.op);
    // The link carries the operator and the handle of the block on its right; the left operand is
    // the block that owns the link.
    const auto second = q.At<QueryBlock>(link.right);
    EXPECT_EQ(second.block_number, 2);
    EXPECT_EQ(second.set_link, 0u);
    // Each block numbers its own tables.
    EXPECT_EQ(q.Ref(second.first_table_ref).table_number, 2);
  }
  // A trailing ORDER BY orders the whole result and is kept on the first
  // block.
  const Query ordered("SELECT a FROM t UNION SELECT b FROM u ORDER BY 1");
  ASSERT_EQ(ordered.rc, kOk);
  EXPECT_NE(ordered.Block().order_by, 0u);
  // The second block must stay without an order, or a reader would sort u's rows alone.
  EXPECT_EQ(ordered.At<QueryBlock>(ordered.At<SetOperationLink>(ordered.Block().set_link).right).order_by, 0u);
}

TEST(ClientSelect, BlockRefusalsNameTheWordAtFault) {
  // A repeated WHERE is reported at its own word, 8, but a repeated GROUP BY at BY: GROUP is 7 and
  // the error word is 8. The unclosed parenthesis is noticed after the last word, at 9.
  ExpectRefusals({
      {"SELECT a FROM t UNION", kSelectSyntaxError, 5},
      {"SELECT a FROM t INTERSECT", kSelectSyntaxError, 5},
      {"SELECT a FROM t WHERE x = 1 WHERE y = 2", kSelectSyntaxError, 8},
      {"SELECT a FROM t GROUP BY a GROUP BY b", kSelectSyntaxError, 8},
      {"SELECT a FROM t ORDER BY a WHERE b = 1", kSelectSyntaxError, 7},
      {"SELECT a FROM t WHERE (a = 1", kSelectSyntaxError, 9},
      {"(SELECT a FROM t UNION SELECT b FROM u) UNION SELECT c FROM v", kSelectSyntaxError, 5},
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 ORDER BY 2", kExpectedExpression, -1},
      {"SELECT a, FROM t", kSelectSyntaxError, 3},
  });
  // GROUP without BY is a name, as the server reads it.
  EXPECT_EQ(Query("SELECT group, b FROM t").rc, kOk);
  EXPECT_EQ(Query("SELECT group FROM t").rc, kOk);
  // A block without FROM reads SYS.DUAL.
  const Query one("SELECT 1");
  // Even without FROM the block has a table reference, so code that walks the tables need not
  // handle an empty list.
  ASSERT_EQ(one.rc, kOk);
  const auto dual = one.Ref(one.Block().first_table_ref);
  EXPECT_EQ(one.Text(dual.name), "DUAL");
  EXPECT_EQ(one.Text(dual.schema), "SYS");
}

TEST(ClientSelect, LockingModesAndWaits) {
  struct Case {
    const char* tail;
    uint8_t mode;
    uint16_t wait;
  };
  // A wait of 70000 does not fit the 16-bit field and is held at 0xFFFF; wrapping would turn it
  // into 4464. The shared forms add a flag to the same wait modes that FOR UPDATE uses.
  const Case cases[] = {
      {"FOR UPDATE", kRowLockWaits, 0},
      {"FOR UPDATE WAIT 5", kRowLockWaitSeconds, 5},
      {"FOR UPDATE WAIT 70000", kRowLockWaitSeconds, 0xFFFF},
      {"FOR UPDATE NOWAIT", kRowLockNoWait, 0},
      {"for update skip locked", kRowLockSkipLocked, 0},
      {"FOR UPDATE OF t NOWAIT", kRowLockNoWait, 0},
      {"FOR SHARE", kRowLockShared | kRowLockWaits, 0},
      {"LOCK IN SHARE MODE", kRowLockShared | kRowLockWaits, 0},
      {"FOR SHARE NOWAIT", kRowLockShared | kRowLockNoWait, 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("SELECT a FROM t ") + c.tail;
    SCOPED_TRACE(text);
    const Query q(text);
    ASSERT_EQ(q.rc, kOk);
    // The mode is kept in the statement's head, the seconds in the query block.
    EXPECT_EQ(q.Head().lock_mode, c.mode);
    EXPECT_EQ(q.Block().wait_seconds, c.wait);
    // Reads the same value from bytes 22 and 23 of the block, low byte first, so that moving the
    // field fails here even if the struct still agrees with itself.
    EXPECT_EQ(q.Record(q.Head().first_record)[22] | q.Record(q.Head().first_record)[23] << 8, c.wait);
    // A locking read is marked as the server marks it.
    EXPECT_EQ(q.Head().change_mark, 255);
  }
  // Both a wrong word and a missing one after WAIT or SKIP are reported at 7, the place where the
  // word was expected.
  ExpectRefusals({
      {"SELECT a FROM t FOR UPDATE WAIT x", kSelectSyntaxError, 7},
      {"SELECT a FROM t FOR UPDATE WAIT", kSelectSyntaxError, 7},
      {"SELECT a FROM t FOR UPDATE SKIP", kSelectSyntaxError, 7},
  });
}

// The block is held by value because the parser that owns the document is gone when the helper
// returns.
struct Paging {
  int32_t rc = -1;
  QueryBlock block{};
};

// Passes the page number and size as arguments of ParseStatement, as a caller would, while Query
// passes 0 for both.
Paging ParseWithCallersPaging(const std::string& text, int32_t pageNumber, int32_t pageSize) {
  ClientSqlParser parser;
  uint8_t* head = nullptr;
  Paging out;
  out.rc = parser.ParseStatement(text.c_str(), text.size(), head, pageNumber, pageSize, 0);
  // The block must be copied here, before the parser is destroyed, and only on success, since head
  // is null otherwise.
  if (out.rc == kOk) out.block = LoadRecord<QueryBlock>(parser.RecordAt(LoadRecord<StatementHeadRecord>(head).first_record));
  return out;
}

// WHERE still leaves a block plain. ORDER BY, GROUP BY, a lock or a set operation makes the parser
// ignore the caller's page without an error.
TEST(ClientSelect, CallersPagingAppliesToAPlainBlockOnly) {
  struct Case {
    const char* text;
    bool paged;
  };
  const Case cases[] = {
      {"SELECT a FROM t", true},
      {"SELECT a FROM t WHERE b = 1", true},
      {"SELECT a FROM t ORDER BY a", false},
      {"SELECT a FROM t FOR UPDATE", false},
      {"SELECT a FROM t GROUP BY a", false},
      {"SELECT a FROM t UNION SELECT b FROM u", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Paging p = ParseWithCallersPaging(c.text, 3, 20);
    ASSERT_EQ(p.rc, kOk);
    EXPECT_EQ(p.block.limit_form, c.paged ? kLimitFormPaging : kLimitFormNone);
    EXPECT_EQ(p.block.limit_count, c.paged ? 20 : 0);
    // The offset field holds the page number itself, 3, and not a row offset such as 40 or 60.
    // Readers must look at limit_form before they use it.
    EXPECT_EQ(p.block.limit_offset, c.paged ? 3 : 0);
  }
  // Without a page size nothing is paged.
  EXPECT_EQ(ParseWithCallersPaging("SELECT a FROM t", 3, 0).block.limit_form, kLimitFormNone);
  // The statement's own PAGING stands over the caller's.
  const Paging own = ParseWithCallersPaging("SELECT a FROM t PAGING (PAGENO = 2, PAGESIZE = 10)", 3, 20);
  ASSERT_EQ(own.rc, kOk);
  EXPECT_EQ(own.block.limit_form, kLimitFormPaging);
  // Both numbers come from the statement, 10 and 2; none of the caller's 20 and 3 is mixed in.
  EXPECT_EQ(own.block.limit_count, 10);
  EXPECT_EQ(own.block.limit_offset, 2);
}

TEST(ClientSelect, PagingClause) {
  // The parts are written in the opposite order to the test above and give the same fields, so
  // they are matched by name, not by place.
  const Query q("SELECT a FROM t PAGING (PAGESIZE = 10, PAGENO = 2)");
  ASSERT_EQ(q.rc, kOk);
  EXPECT_EQ(q.Block().limit_form, kLimitFormPaging);
  EXPECT_EQ(q.Block().limit_count, 10);
  EXPECT_EQ(q.Block().limit_offset, 2);
  // A missing part is reported at the opening parenthesis, 5, and a repeated one at its second
  // name, 10. A bad value is reported at the name of its part, 6, not at the value, 8. A third
  // LIMIT number is reported at the comma before it.
  ExpectRefusals({
      {"SELECT a FROM t PAGING (PAGENO = 2)", kSelectPagingError, 5},
      {"SELECT a FROM t PAGING (PAGENO = 2, PAGENO = 3)", kSelectPagingError, 10},
      {"SELECT a FROM t PAGING (PAGENO = x, PAGESIZE = 3)", kSelectPagingError, 6},
      {"SELECT a FROM t PAGING (SIZE = 1, PAGENO = 3)", kSelectPagingError, 6},
      {"SELECT a FROM t LIMIT 1, 2, 3", kSelectPagingError, 8},
      {"SELECT a FROM t LIMIT", kSelectPagingError, 5},
  });
}

// LIMIT: constants as written (a count past 2^31 - 1 held there), or
// expression roots when a part is not one integer.
TEST(ClientSelect, LimitClause) {
  struct Case {
    const char* text;
    uint8_t form;
    int32_t count;  // -1: an expression's root
    int32_t offset;
  };
  // The comma form writes the offset first and the OFFSET form writes it last, so "10, 20" and "20
  // OFFSET 10" must both give count 20 and offset 10.
  const Case cases[] = {
      {"SELECT a FROM t LIMIT 5", kLimitConstants, 5, 0},
      {"SELECT a FROM t LIMIT 10, 20", kLimitConstants, 20, 10},
      {"SELECT a FROM t LIMIT 20 OFFSET 10", kLimitConstants, 20, 10},
      {"SELECT a FROM t LIMIT 99999999999", kLimitConstants, 2147483647, 0},
      {"SELECT a FROM t LIMIT ?", kLimitExpressions, -1, 0},
      {"SELECT a FROM t LIMIT ? OFFSET ?", kLimitExpressions, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Query q(c.text);
    ASSERT_EQ(q.rc, kOk);
    EXPECT_EQ(q.Block().limit_form, c.form);
    // A root's handle depends on how the document is laid out, so a negative expectation asks for
    // any value but 0.
    EXPECT_EQ(c.count < 0 ? q.Block().limit_count != 0 : q.Block().limit_count == c.count, true);
    EXPECT_EQ(c.offset < 0 ? q.Block().limit_offset != 0 : q.Block().limit_offset == c.offset, true);
  }
}

// 100-ns units since 1601 of a Unix time, times 32.
uint64_t Expected(int64_t unixSeconds) { return static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000 << 5; }

// The zones cover an offset with a half hour and both sides of daylight saving: New York is 18000
// seconds behind UTC in January and 14400 in July, so one fixed offset per zone would fail.
TEST(ClientSelect, AsOfTimestampIsTheUtcInstantOfTheLocalTime) {
  struct Case {
    const char* zone;
    const char* literal;
    int64_t unixSeconds;
  };
  const Case cases[] = {
      {"UTC", "'2020-01-01 00:00:00'", 1577836800},
      // A half-hour zone: 00:00 in Kolkata is 18:30 UTC the day before.
      {"Asia/Kolkata", "'2020-01-01 00:00:00'", 1577836800 - 19800},
      // Daylight saving: 00:00 in New York in July is 04:00 UTC.
      {"America/New_York", "'2020-07-01 00:00:00'", 1593561600 + 14400},
      {"America/New_York", "\"2020-01-01 00:00:00\"", 1577836800 + 18000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.literal);
    // Must be set before the query is parsed, because the literal is converted during the parse.
    const trelun::testing::TimeZoneScope zone(c.zone);
    const Query q(std::string("SELECT a FROM t WHERE a > 1 AS OF TIMESTAMP ") + c.literal);
    ASSERT_EQ(q.rc, kOk);
    // For the UTC case: 1577836800 + 11644473600 is 13222310400 seconds, times 10000000 and then
    // 32 gives 4231139328000000000, which fits in 64 bits.
    EXPECT_EQ(q.Head().timestamp, Expected(c.unixSeconds));
    // The block ends before AS: the WHERE holds a > 1 alone.
    EXPECT_NE(q.Clauses().where, 0u);
  }
  const Query unquoted("SELECT a FROM t AS OF TIMESTAMP 20200101");
  ASSERT_EQ(unquoted.rc, kOk);
  // A value without quotes is accepted but not converted, so the head's timestamp stays 0.
  EXPECT_EQ(unquoted.Head().timestamp, 0u);
  // With nothing after TIMESTAMP the error names TIMESTAMP itself, 6, and not the place after it
  // as a missing word in other clauses does.
  ExpectRefusals({
      {"SELECT a FROM t AS OF TIMESTAMP 'not a date'", kSelectSyntaxError, 7},
      {"SELECT a FROM t AS OF TIMESTAMP '2020-01-01' x", kSelectSyntaxError, 8},
      {"SELECT a FROM t AS OF TIMESTAMP", kSelectSyntaxError, 6},
  });
}

TEST(ClientSelect, FromListReferences) {
  const Query plain("SELECT a FROM t");
  ASSERT_EQ(plain.rc, kOk);
  EXPECT_EQ(plain.Block().from_count, 1);
  const auto t = plain.Ref(plain.Block().first_table_ref);
  EXPECT_EQ(t.kind, kTableRefTable);
  EXPECT_EQ(t.table_number, 1);
  EXPECT_EQ(t.next, 0u);
  EXPECT_EQ(plain.Text(t.name), "t");
  // The join root is 0 when there is no outer join, so a reader must take the tables from the
  // reference chain.
  EXPECT_EQ(plain.Block().join_root, 0u);

  const Query named("SELECT a FROM db.t x");
  ASSERT_EQ(named.rc, kOk);
  const auto x = named.Ref(named.Block().first_table_ref);
  EXPECT_EQ(named.Text(x.schema), "db");
  EXPECT_EQ(named.Text(x.alias), "x");
  // The size counts the terminating NUL: one character gives 2.
  EXPECT_EQ(x.alias_size, 2);

  const Query node("SELECT a FROM NODE person");
  ASSERT_EQ(node.rc, kOk);
  // NODE before a name sets the kind of the reference and is not stored as its name or alias.
  EXPECT_EQ(node.Ref(node.Block().first_table_ref).kind, kTableRefNode);
  EXPECT_EQ(node.Text(node.Ref(node.Block().first_table_ref).name), "person");

  const Query derived("SELECT d.x FROM (SELECT a AS x FROM t) d");
  ASSERT_EQ(derived.rc, kOk);
  const auto d = derived.Ref(derived.Block().first_table_ref);
  EXPECT_EQ(d.kind, kTableRefDerived);
  EXPECT_EQ(d.table_number, 2);  // the inner block's t is table 1
  // The derived table's first block stands in the name field, at 12.
  const uint8_t* ref = derived.Record(derived.Block().first_table_ref);
  uint32_t atTwelve = 0;
  // Copied byte by byte because records are packed without alignment, so a direct 32-bit read
  // might be misaligned.
  std::memcpy(&atTwelve, ref + 12, sizeof atTwelve);
  EXPECT_EQ(atTwelve, d.name);
  // For a derived table the name field is the handle of a query block, not of a text. Check kind
  // before reading it.
  const auto inner = derived.At<QueryBlock>(d.name);
  EXPECT_EQ(inner.subquery_kind, 1);
  // Blocks and tables are numbered in different orders: the inner block is 2, after the one around
  // it, yet its table t is 1, before the derived table d.
  EXPECT_EQ(inner.block_number, 2);

  // A table without an alias counts under its own name, so "t, t" clashes at the second t, word 5.
  // A lock inside a derived table is refused with a code of its own.
  ExpectRefusals({
      {"SELECT a FROM t x, u x", kDuplicateTableAlias, 7},
      {"SELECT a FROM t, t", kDuplicateTableAlias, 5},
      {"SELECT a FROM t LEFT u", kSelectTableNameIncorrect, 5},
      {"SELECT a FROM t ON a = 1", kSelectTableNameIncorrect, 4},
      {"SELECT a FROM (SELECT a FROM t FOR UPDATE) x", kInvalidForUpdate, -1},
      {"SELECT a FROM t,", kSelectTableNameIncorrect, 5},
  });
}

TEST(ClientSelect, JoinsMakeTheServersTree) {
  // An inner join's condition lands in WHERE; no tree.
  const Query inner("SELECT a FROM t JOIN u ON t.a = u.a");
  ASSERT_EQ(inner.rc, kOk);
  EXPECT_EQ(inner.Block().join_root, 0u);
  // The ON condition of an inner join is moved here, so the statement has a WHERE that its text
  // does not show.
  EXPECT_NE(inner.Clauses().where, 0u);
  EXPECT_EQ(inner.Block().from_count, 2);

  struct Case {
    const char* text;
    uint8_t joinKind;
    uint8_t leftTable;   // the root's left leaf, 0: a join node
    uint8_t rightTable;  // the root's right leaf, 0: a join node
  };
  // In the last case the root is an inner node: its left side is the leaf for t, table 1, and its
  // right side is the LEFT join of u and v.
  const Case cases[] = {
      {"SELECT a FROM t LEFT JOIN u ON t.a = u.a", kJoinLeft, 1, 2},
      {"SELECT a FROM t LEFT OUTER JOIN u ON t.a = u.a", kJoinLeft, 1, 2},
      // A RIGHT join is a LEFT join with its sides swapped.
      {"SELECT a FROM t RIGHT OUTER JOIN u ON t.a = u.a", kJoinLeft, 2, 1},
      // The table before the comma joins the outer join by an inner node.
      {"SELECT a FROM t, u LEFT JOIN v ON u.a = v.a", kJoinInner, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Query q(c.text);
    ASSERT_EQ(q.rc, kOk);
    const JoinNode root = q.Node(q.Block().join_root);
    EXPECT_EQ(root.kind, kJoinNodeJoin);
    // No right join is expected in a tree: RIGHT OUTER JOIN gives kJoinLeft with table 2 on the
    // left, so readers of the tree see the swapped form.
    EXPECT_EQ(root.join_kind, c.joinKind);
    const JoinNode left = q.Node(root.left);
    const JoinNode right = q.Node(root.right);
    EXPECT_EQ(left.kind, c.leftTable != 0 ? kJoinNodeLeaf : kJoinNodeJoin);
    EXPECT_EQ(right.kind, c.rightTable != 0 ? kJoinNodeLeaf : kJoinNodeJoin);
    if (c.leftTable != 0) {
      // LeafTable is meaningful for a leaf only, so the join sides, marked 0 in the table, are
      // skipped.
      EXPECT_EQ(LeafTable(left), c.leftTable);
    }
    if (c.rightTable != 0) {
      EXPECT_EQ(LeafTable(right), c.rightTable);
    }
    // The outer join's condition is the whole WHERE.
    EXPECT_EQ(q.Clauses().outer_merge, kOuterMergeWholeWhere);
  }
}

TEST(ClientSelect, SelectListAliasesAndHeadings) {
  struct Case {
    const char* item;
    const char* heading;
    const char* alias;  // "" none
  };
  // A bare column keeps its name as heading even with an alias, while an expression takes the
  // alias: "a X" shows a, but "a + 1 AS s" shows s. Without an alias an expression shows its
  // source text, double spaces included.
  const Case cases[] = {
      // A column shows its name, another item its alias.
      {"a X", "a", "X"},
      {"b AS y", "b", "y"},
      {"a + 1 AS s", "s", "s"},
      {"c.d", "d", ""},
      {"a + b", "a + b", ""},
      {"a  +  b", "a  +  b", ""},
      {"\"Mixed Case\"", "Mixed Case", ""},
      {"COUNT(*)", "COUNT(*)", ""},
      {"1 'one'", "one", "one"},
  };
  for (const Case& c : cases) {
    // The table has the alias c so that the qualifier in "c.d" names a table of the statement; an
    // unknown qualifier would be refused.
    const std::string text = std::string("SELECT ") + c.item + " FROM t c";
    SCOPED_TRACE(text);
    const Query q(text);
    ASSERT_EQ(q.rc, kOk);
    const auto items = q.Items(q.Block());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(q.Text(items[0].text), c.heading);
    // Handle 0 means no alias and must not be read as a text.
    EXPECT_EQ(items[0].alias == 0 ? "" : q.Text(items[0].alias), c.alias);
  }
  const Query distinct("SELECT DISTINCT a FROM t");
  ASSERT_EQ(distinct.rc, kOk);
  EXPECT_EQ(distinct.Block().distinct, 1);
  // Also pins the flag to byte 10 of the stored block, which the typed reader alone would not
  // notice moving.
  EXPECT_EQ(distinct.Record(distinct.Head().first_record)[10], 1);
  const Query aggregate("SELECT COUNT(*) FROM t");
  ASSERT_EQ(aggregate.rc, kOk);
  EXPECT_EQ(aggregate.Block().aggregate, 1);
  EXPECT_EQ(Query("SELECT a FROM t").Block().aggregate, 0);
}

// A statement in parentheses shows the headings its items show without
// them, as the server's parser writes them.
TEST(ClientSelect, AParenthesisedStatementKeepsItsItemsHeadings) {
  // A heading is taken from the statement's text, so extra leading parentheses and a space shift
  // where it begins; the three forms must still give the same heading.
  for (const char* text : {"(SELECT a + 1 FROM t)", "( SELECT a + 1 FROM t)", "((SELECT a + 1 FROM t))"}) {
    SCOPED_TRACE(text);
    const Query q(text);
    ASSERT_EQ(q.rc, kOk);
    const auto items = q.Items(q.Block());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(q.Text(items[0].text), "a + 1");
  }
}

TEST(ClientSelect, AHeadingIsCutOnACharacterBoundary) {
  std::string literal = "'";
  // Three-byte characters after a one-byte quote make a cut at a fixed byte count likely to fall
  // inside a character.
  for (int i = 0; i < 66; ++i) literal += "\xE4\xB8\xAD";  // 198 bytes of three-byte characters
  literal += "'";
  ASSERT_EQ(literal.size(), 200u);
  const Query q("SELECT " + literal + " FROM t");
  ASSERT_EQ(q.rc, kOk);
  const std::string heading = q.Text(q.Items(q.Block())[0].text);
  // 1 + 41 * 3 is 124 bytes. One more character would make 127 and pass the limit of 126, so the
  // heading stops two bytes short of it.
  EXPECT_EQ(heading.size(), 1u + 41 * 3);  // the quote and 41 whole characters: at most 126 bytes
  EXPECT_EQ(heading, literal.substr(0, heading.size()));
}

TEST(ClientSelect, GroupAndOrderItems) {
  const Query grouped("SELECT a FROM t GROUP BY a, b");
  ASSERT_EQ(grouped.rc, kOk);
  const auto items = grouped.Items(grouped.Block());
  ASSERT_EQ(items.size(), 3u);
  // The count includes the hidden items: two for GROUP BY and one listed.
  EXPECT_EQ(grouped.Block().select_count, 3u);
  // The hidden items come first, in the order GROUP BY names them, and the listed item follows.
  EXPECT_EQ(grouped.Text(items[0].text), "A");
  EXPECT_EQ(grouped.Text(items[1].text), "B");
  EXPECT_EQ(grouped.Text(items[2].text), "a");
  EXPECT_EQ(items[0].hidden + items[1].hidden + items[2].hidden, 2);
  EXPECT_EQ(grouped.At<OrderList>(grouped.Block().group_by).count, 2);

  struct Case {
    const char* text;
    uint8_t direction;
    // -2 marks an order by position, where the entry names no item at all.
    int itemIndex;  // the item ORDER BY names; -1: a hidden item of its own
    uint16_t position;
  };
  // Names are matched without regard to case, against aliases as well as columns: x finds the
  // alias X, and B finds the column b.
  const Case cases[] = {
      {"SELECT a X FROM t ORDER BY X DESC", kOrderDescending, 0, 0},
      {"SELECT a X FROM t ORDER BY x", kOrderAscending, 0, 0},
      {"SELECT a, b FROM t ORDER BY B ASC", kOrderAscending, 1, 0},
      {"SELECT a FROM t ORDER BY b", kOrderAscending, -1, 0},
      {"SELECT a, b FROM t ORDER BY 2 DESC", kOrderDescending, -2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Query q(c.text);
    ASSERT_EQ(q.rc, kOk);
    const OrderList order = q.At<OrderList>(q.Block().order_by);
    ASSERT_EQ(order.count, 1);
    const OrderItem entry = q.At<OrderItem>(order.entries);
    EXPECT_EQ(entry.direction, c.direction);
    EXPECT_EQ(entry.position, c.position);
    std::vector<uint32_t> handles;
    // Collects the handles in chain order, so that an item can be checked by identity and not by
    // its text.
    for (uint32_t h = q.Block().first_select_item; h != 0; h = q.At<SelectItem>(h).next) handles.push_back(h);
    if (c.itemIndex >= 0) {
      EXPECT_EQ(entry.select_item, handles[static_cast<size_t>(c.itemIndex)]);
    } else if (c.itemIndex == -1) {
      // A hidden item made for ORDER BY goes to the end of the chain, whereas GROUP BY puts its
      // items in front.
      EXPECT_EQ(entry.select_item, handles.back());
      EXPECT_EQ(q.At<SelectItem>(handles.back()).hidden, 1);
    } else {
      // The position, counted from 1, replaces the handle, so readers must test for 0 before
      // following select_item.
      EXPECT_EQ(entry.select_item, 0u);
    }
  }
  // The list's count is one byte: the 256th item is refused.
  std::string many = "SELECT a FROM t ORDER BY a";
  // One item is already there and the loop adds 255, which makes 256. The loop below adds 254 and
  // so reaches the 255 that one byte can hold.
  for (int i = 1; i < 256; ++i) many += ", a";
  EXPECT_EQ(Query(many).rc, kSelectSyntaxError);
  std::string most = "SELECT a FROM t ORDER BY a";
  for (int i = 1; i < 255; ++i) most += ", a";
  EXPECT_EQ(Query(most).rc, kOk);
}

// Sub-queries reach the query parsers through the expression and
// condition parsers: their blocks are numbered after the enclosing one,
// marked plain, and see the enclosing block's tables.
TEST(ClientSelect, SubqueriesAreNestedBlocks) {
  const Query scalar("SELECT (SELECT MAX(b) FROM u WHERE u.a = t.a) FROM t");
  ASSERT_EQ(scalar.rc, kOk);
  const auto item = scalar.Items(scalar.Block())[0];
  const auto node = scalar.At<ExprNodeRecord>(item.expression);
  // The kind must be tested before left is followed, since it tells that the handle is a query
  // block.
  EXPECT_EQ(node.left_kind, kOperandIsSubquery);
  const auto inner = scalar.At<QueryBlock>(node.left);
  EXPECT_EQ(inner.block_number, 2);
  EXPECT_EQ(inner.subquery_kind, kSubqueryPlain);
  // The sub-query stands before FROM t in the text, yet u is table 2: the outer table has to be
  // known first for t.a to be resolved.
  EXPECT_EQ(scalar.Ref(inner.first_table_ref).table_number, 2);

  const Query in("SELECT a FROM t WHERE a IN (SELECT b FROM u)");
  ASSERT_EQ(in.rc, kOk);
  const auto where = in.At<CondNodeRecord>(in.Clauses().where);
  // The path to the list goes from the WHERE root through its left side to the predicate, whose
  // right side is the list record.
  const auto predicate = in.At<ConditionPredicate>(where.left);
  const auto list = in.At<InListRecord>(predicate.right);
  EXPECT_EQ(list.kind, kInListSubquery);
  uint32_t block = 0;
  // The sub-query's handle follows directly after the list record, outside its struct, and need
  // not be aligned, hence the copy.
  std::memcpy(&block, in.Record(predicate.right) + sizeof(InListRecord), sizeof block);
  EXPECT_EQ(in.At<QueryBlock>(block).block_number, 2);

  // The inner condition uses t from the outer block, so the parse succeeds only if outer tables
  // are visible inside.
  const Query exists("SELECT a FROM t WHERE NOT EXISTS (SELECT b FROM u WHERE u.b = t.a)");
  ASSERT_EQ(exists.rc, kOk);
  ExpectRefusals({
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u FOR UPDATE)", kInvalidForUpdate, -1},
      {"SELECT a FROM t WHERE a = (SELECT b FROM)", kSelectTableNameIncorrect, -1},
      {"SELECT a FROM t WHERE EXISTS (SELECT 1) + 1", kSelectConditionError, -1},
      {"SELECT a FROM t WHERE a = SELECT b FROM u", kSelectSyntaxError, -1},
  });
}

TEST(ClientSelect, MatchPathSteps) {
  struct Case {
    const char* path;
    uint8_t direction;
    // The bounds of LEVEL: "2, 5" gives 2 to 5, a single 3 gives 3 to 3, and without LEVEL both
    // are 1, a single step.
    int32_t lowest;
    int32_t highest;
    bool edgeCondition;
  };
  const Case cases[] = {
      {"(g.x = 1) -[ NULL ]-> (NULL)", kEdgeForward, 1, 1, false},
      {"(NULL) <-[ LEVEL = 2, 5 ]- (NULL)", kEdgeBackward, 2, 5, false},
      {"(NULL) -[ b = 1 AND LEVEL = 3 ]- (NULL)", kEdgeBothWays, 3, 3, true},
      // An empty edge matches any edge, as the server reads it.
      {"(NULL) -[ ]-> (NULL)", kEdgeForward, 1, 1, false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("SELECT a FROM g MATCH g ") + c.path;
    SCOPED_TRACE(text);
    const Query q(text);
    ASSERT_EQ(q.rc, kOk);
    const BlockClauses clauses = q.Clauses();
    EXPECT_EQ(clauses.match_table, 1);
    // A node written as (NULL) is still counted and stored; it merely has no condition. A path of
    // one edge therefore has two nodes.
    EXPECT_EQ(clauses.match_node_count, 2u);
    EXPECT_EQ(clauses.match_edge_count, 1u);
    const auto edge = q.At<GraphPathEdge>(clauses.match_edges);
    EXPECT_EQ(edge.direction, c.direction);
    EXPECT_EQ(edge.lowest_level, c.lowest);
    EXPECT_EQ(edge.highest_level, c.highest);
    // LEVEL is taken out of the edge's condition: alone it leaves none, and from "b = 1 AND LEVEL
    // = 3" only b = 1 remains.
    EXPECT_EQ(edge.condition != 0, c.edgeCondition);
  }
  const Query first("SELECT a FROM g MATCH g (g.x = 1) -[ NULL ]-> (NULL)");
  EXPECT_NE(first.At<GraphPathNode>(first.Clauses().match_nodes).condition, 0u);
  // An edge with arrowheads at both ends is refused, as are a MATCH table that FROM does not name,
  // at word 5, and a path that ends in an edge.
  ExpectRefusals({
      {"SELECT a FROM g MATCH g (NULL) <-[ ]-> (NULL)", kSelectSyntaxError, 12},
      {"SELECT a FROM g MATCH h (NULL)", kSelectSyntaxError, 5},
      {"SELECT a FROM g MATCH g (NULL) -[ NULL ]->", kSelectSyntaxError, -1},
  });
}

TEST(ClientSelect, ConnectByRecord) {
  const Query q("SELECT id FROM t START WITH id = 1 CONNECT BY PRIOR id = pid");
  ASSERT_EQ(q.rc, kOk);
  const uint32_t handle = q.Clauses().connect_by;
  const auto record = q.At<ConnectByRecord>(handle);
  // The column after PRIOR stands at offset 40 and the other column at 8, in fields of 32 bytes
  // each.
  EXPECT_EQ(Parsed::Field(q.Record(handle), 40, 32), "id");
  EXPECT_EQ(Parsed::Field(q.Record(handle), 8, 32), "pid");
  EXPECT_EQ(record.levels, kLevelsUnbounded);
  EXPECT_NE(q.At<StartWithRecord>(record.start_with).condition, 0u);
  const Query levels("SELECT id FROM t START WITH id = 1 LEVELS = 3 CONNECT BY pid = PRIOR id");
  ASSERT_EQ(levels.rc, kOk);
  EXPECT_EQ(levels.At<ConnectByRecord>(levels.Clauses().connect_by).levels, 3);
  // PRIOR is now on the right of the equality and its column still lands at 40, so the place
  // follows PRIOR and not the written order.
  EXPECT_EQ(Parsed::Field(levels.Record(levels.Clauses().connect_by), 40, 32), "id");
  // 31 characters and the NUL fill the 32-byte field. The refusal below uses 32 characters and
  // must fail rather than be cut to another column's name.
  const std::string longest = "abcdefghijabcdefghijabcdefghija";  // 31 characters fit
  EXPECT_EQ(Query("SELECT id FROM t START WITH id = 1 CONNECT BY PRIOR " + longest + " = pid").rc, kOk);
  // Without PRIOR on either side the fault is noticed at the last column, 13, once both sides have
  // been seen. A LEVELS value that is too large is reported at the number, 11.
  ExpectRefusals({
      {"SELECT id FROM t START WITH id = 1 LEVELS = 300 CONNECT BY PRIOR id = pid", kConnectByConditionError, 11},
      {"SELECT id FROM t START id = 1 CONNECT BY PRIOR id = pid", kConnectByConditionError, 5},
      {"SELECT id FROM t START WITH id = 1 CONNECT BY PRIOR abcdefghijabcdefghijabcdefghijab = pid",
       kConnectByConditionError, 12},
      {"SELECT id FROM t START WITH id = 1 CONNECT BY id = pid", kConnectByConditionError, 13},
  });
}

// USING makes the equalities of the named columns an inner join's (or
// the outer join's own) condition and shows each column once; index hints
// land on their reference, written last first.
TEST(ClientSelect, UsingJoinsAndIndexHints) {
  struct Case {
    const char* text;
    std::vector<std::string> merged;  // the columns shown once, in order
    uint8_t kept;                     // table number whose column stands for the pair
    bool whereHolds;                  // the equality went into the WHERE (an inner join)
  };
  const Case cases[] = {
      {"SELECT a FROM t JOIN u USING (a)", {"a"}, 1, true},
      {"SELECT a FROM t LEFT JOIN u USING (a, B)", {"a", "B"}, 1, false},
      {"SELECT a FROM t RIGHT JOIN u USING (a)", {"a"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Query q(c.text);
    ASSERT_EQ(q.rc, kOk);
    std::vector<std::string> merged;
    for (uint32_t h = q.Clauses().merged_columns; h != 0; h = q.At<MergedColumn>(h).next) {
      const MergedColumn m = q.At<MergedColumn>(h);
      // Left and right keep the written order even for a RIGHT join, whose tree is swapped. The
      // kept table shows the difference: 2 for RIGHT, 1 otherwise.
      EXPECT_EQ(m.left_table, 1);
      EXPECT_EQ(m.right_table, 2);
      EXPECT_EQ(m.kept_table, c.kept);
      // The column's name is stored directly behind the record, so its address is the record plus
      // the size of the struct.
      merged.emplace_back(reinterpret_cast<const char*>(q.Record(h)) + sizeof(MergedColumn));
    }
    EXPECT_EQ(merged, c.merged);
    EXPECT_EQ(q.Clauses().where != 0, true);
    // WHERE is set in all three cases, so it is the missing join tree that tells the inner join
    // from the outer ones.
    EXPECT_EQ(q.Block().join_root != 0, !c.whereHolds);
  }

  const Query q("SELECT a FROM t USE INDEX () JOIN u IGNORE KEY FOR JOIN (i, j) ON t.a = u.a");
  ASSERT_EQ(q.rc, kOk);
  const trelun::TableRef t = q.Ref(q.Block().first_table_ref);
  const trelun::TableRef u = q.Ref(t.next);
  const IndexHintEntry use = q.At<IndexHintEntry>(q.At<IndexHintList>(t.hints).first);
  EXPECT_EQ(use.kind, kHintUse);
  EXPECT_EQ(use.scopes, kHintForAll);
  // An empty list still makes an entry, with an empty name, so USE INDEX () can be told from no
  // hint at all.
  EXPECT_EQ(use.name[0], '\0');
  const IndexHintEntry last = q.At<IndexHintEntry>(q.At<IndexHintList>(u.hints).first);
  EXPECT_EQ(last.kind, kHintIgnore);
  // FOR JOIN limits the hint to kHintForRows, while the hint on t, written without FOR, covers all
  // scopes.
  EXPECT_EQ(last.scopes, kHintForRows);
  EXPECT_STREQ(last.name, "j");
  // The list starts at the last name written, j, and previous leads back to i.
  EXPECT_STREQ(q.At<IndexHintEntry>(last.previous).name, "i");

  // An empty list is allowed for USE but not for FORCE, where the closing parenthesis, 7, is at
  // fault. USE and FORCE may not meet on one table, and an alias after the hint is refused.
  ExpectRefusals({
      {"SELECT a FROM t JOIN u USING a", kSelectTableNameIncorrect, 7},
      {"SELECT a FROM t USING (a)", kSelectTableNameIncorrect, 4},
      {"SELECT a FROM t JOIN u USING (a b)", kSelectTableNameIncorrect, 9},
      {"SELECT a FROM t FORCE INDEX ()", kInvalidForceIndex, 7},
      {"SELECT a FROM t USE INDEX (i) FORCE INDEX (j)", kIndexHintUseWithForce, 9},
      {"SELECT a FROM t FORCE INDEX (i) x", kInvalidForceIndex, 9},
  });
}

// A qualifier before "." names a table of the statement; any other name
// is refused as the server's parser refuses it: at the qualifier in a
// condition, and in a select item as a sequence's name, at the word after
// "." (neither NEXTVAL nor CURRVAL).
TEST(ClientSelect, AQualifierNamesATableOfTheStatement) {
  ExpectRefusals({
      {"SELECT a FROM g MATCH g (a.x = 1) -[ NULL ]-> (NULL)", kSelectSyntaxError, 7},
      {"SELECT x.a FROM t", kSelectSequenceError, 3},
      {"SELECT a FROM t WHERE u.b = 1", kSelectSyntaxError, 5},
  });
  EXPECT_EQ(Query("SELECT a FROM g MATCH g (g.x = 1) -[ NULL ]-> (NULL)").rc, kOk);
  // A qualifier may also name a table of the enclosing block: t is not in the sub-query's own
  // FROM.
  EXPECT_EQ(Query("SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE u.c = t.c)").rc, kOk);
}

// A SELECT whose last item reads a sequence changes the database (a
// NEXTVAL hands out a value), so its head is marked as a changing
// statement; one whose sequence item comes earlier is not.
TEST(ClientSelect, ASequenceValueAsTheLastItemMarksTheStatementAsChanging) {
  // The mark depends on the last item of the list and not on the WHERE. The expression "1 +
  // s.nextval * 2" counts although the sequence is neither its first nor its last operand, and in
  // a UNION the second block's last item counts.
  const struct {
    const char* text;
    uint8_t marked;
  } cases[] = {
      {"SELECT s.NEXTVAL, a FROM t", 0},
      {"SELECT a, s.NEXTVAL FROM t", 1},
      {"SELECT a, s.CURRVAL FROM t", 1},
      {"SELECT a, 1 + s.nextval * 2 FROM t", 1},
      {"SELECT s.NEXTVAL", 1},
      {"SELECT a FROM t WHERE b = s.NEXTVAL", 0},
      {"SELECT a FROM t UNION SELECT s.NEXTVAL FROM u", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Query q(c.text);
    ASSERT_EQ(q.rc, kOk) << "at word " << q.parser.ErrorWord();
    // The mark is 1 here, unlike the 255 of a locking read, so the two kinds can be told apart.
    EXPECT_EQ(q.Head().change_mark, c.marked);
  }
}

TEST(ClientSelect, ASequenceValueNamesItsSequence) {
  // The sequence name in the second case has 32 characters and is refused at the name itself, with
  // a different code from the wrong word after the dot.
  ExpectRefusals({
      {"SELECT s.LASTVAL FROM t", kSelectSequenceError, 3},
      {"SELECT abcdefghijabcdefghijabcdefghij12.NEXTVAL FROM t", kFunctionError, 1},
      {"SELECT s. FROM t", kSelectSequenceError, 3},
  });
}

TEST(ClientSelect, WhatTheClientDoesNotSendYet) {
  // These forms have their own code, so a caller can tell them from a syntax error.
  ExpectRefusals({
      {"SELECT a INTO SQLFILE 'f' FROM t", kUnderDevelopment, 3},
      {"SELECT @@version", kUnderDevelopment, 1},
      // NATURAL without a column source: the client knows no columns.
      {"SELECT a FROM t NATURAL JOIN u", kUnderDevelopment, 4},
      {"SELECT a FROM t NATURAL LEFT JOIN u", kUnderDevelopment, 4},
  });
}

// A document that runs full is parsed again into one four times larger:
// the same table numbers, marker order and block ordinals as a large
// first document.
TEST(ClientSelect, TheRestartGivesTheDocumentOfALargeFirstBuild) {
  // Mixes what a restart could disturb: a derived table, an inner and an outer join, a second
  // block and four markers. The references are t, x, u, v and w, which gives the count of 5 below.
  std::string text = "SELECT a, b FROM (SELECT a, b FROM t WHERE a = ?) x JOIN u ON x.a = u.a WHERE b = ? UNION "
                     "SELECT c, d FROM v LEFT JOIN w ON v.c = w.c WHERE d IN (?, ?, 3)";
  // A thousand more conditions make the document too big for the small first size.
  for (int i = 0; i < 1000; ++i) text += " AND c <> " + std::to_string(i);
  ClientSqlParser large;
  large.SetFirstDataSize(4 << 20);
  uint8_t* headLarge = nullptr;
  ASSERT_EQ(large.ParseStatement(text.c_str(), text.size(), headLarge, 0, 0, 0), kOk);
  EXPECT_EQ(large.BuildCount(), 1u);
  ClientSqlParser small;
  small.SetFirstDataSize(16'384);
  uint8_t* headSmall = nullptr;
  ASSERT_EQ(small.ParseStatement(text.c_str(), text.size(), headSmall, 0, 0, 0), kOk);
  // Shows that a restart really took place; without it the comparison would prove nothing.
  EXPECT_GT(small.BuildCount(), 1u);
  const uint32_t size = LoadRecord<StatementHeadRecord>(headLarge).data_end;
  ASSERT_EQ(LoadRecord<StatementHeadRecord>(headSmall).data_end, size);
  // Handles are offsets within the document, not addresses, so two builds in different memory can
  // be compared byte for byte.
  EXPECT_EQ(std::memcmp(headLarge, headSmall, size), 0);
  EXPECT_EQ(large.TableRefCount(), 5u);
  // A list not emptied before the second build would hold the references of the abandoned one as
  // well.
  EXPECT_EQ(small.TableRefCount(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(small.TableRefs()[i].block, large.TableRefs()[i].block);
    EXPECT_STREQ(small.TableRefs()[i].table, large.TableRefs()[i].table);
  }
}

}  // namespace
}  // namespace trelun::client
