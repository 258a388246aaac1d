#include <gtest/gtest.h>

#include <string>

#include "client/tests/parser/parsed_statement.h"
#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"

namespace trelun::client {
namespace {

using testing::Parsed;

struct Outcome {
  const char* text;
  int32_t rc;
  int32_t errorWord;     // checked when rc is not kOk
  uint8_t statementClass;  // checked when rc is kOk
};

void Check(const Outcome& c, const Parsed& p) {
  ASSERT_EQ(p.rc, c.rc);
  if (c.rc != kOk) {
    EXPECT_EQ(p.parser.ErrorWord(), c.errorWord);
    return;
  }
  EXPECT_EQ(p.StatementClass(), c.statementClass);
}

TEST(ClientShortStatements, TransactionStatements) {
  const Outcome cases[] = {
      {"begin", kOk, 0, 10},
      {"begin work", kOk, 0, 10},
      {"BEGIN Work", kOk, 0, 10},
      {"begin graph", kOk, 0, 15},
      {"begin now", kStartTransactionStatementSyntaxError, 0, 0},
      {"begin work now", kStartTransactionStatementSyntaxError, 2, 0},
      {"start transaction", kOk, 0, 10},
      {"start", kStartTransactionStatementSyntaxError, 0, 0},
      {"start transaction read only", kStartTransactionStatementSyntaxError, 1, 0},
      {"commit", kOk, 0, 11},
      {"commit work", kOk, 0, 11},
      {"commit graph", kOk, 0, 16},
      {"commit work now", kCommitTransactionStatementSyntaxError, 0, 0},
      {"commit now", kCommitTransactionStatementSyntaxError, 0, 0},
      {"rollback", kOk, 0, 12},
      {"rollback work", kOk, 0, 12},
      {"rollback graph", kRollbackTransactionStatementSyntaxError, 0, 0},
      {"rollback work now", kRollbackTransactionStatementSyntaxError, 0, 0},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    Check(c, p);
    if (c.rc == kOk) {
      EXPECT_EQ(p.Head().first_record, 0u) << "no record";
    }
  }
}

TEST(ClientShortStatements, Use) {
  const std::string useQuoted65 = "use `" + std::string(65, 'd') + "`";
  const Outcome cases[] = {
      {"use", kUseStatementSyntaxError, 0, 0},
      {"use a b", kUseStatementSyntaxError, 1, 0},
      {"use a-b", kUseStatementSyntaxError, 1, 0},
      {"use 'a'", kUseStatementSyntaxError, 1, 0},
      {useQuoted65.c_str(), kUseStatementSyntaxError, 1, 0},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.text);
    Check(c, Parsed(c.text));
  }
  struct Name {
    const char* text;
    const char* name;
  };
  for (const Name& n : {Name{"use `Sales`", "Sales"}, Name{"use sales", "sales"}, Name{"use \"x y\"", "x y"},
                        Name{"use #tmp", "#tmp"}}) {
    SCOPED_TRACE(n.text);
    Parsed p(n.text);
    ASSERT_EQ(p.rc, kOk);
    EXPECT_EQ(p.StatementClass(), 17);
    EXPECT_EQ(p.Head().change_mark, 0);
    EXPECT_EQ(Parsed::Field(p.FirstRecord(), offsetof(UseRecord, database)), n.name);
    EXPECT_EQ(p.Head().first_record + sizeof(UseRecord), p.Head().data_end);
  }
}

TEST(ClientShortStatements, Fix) {
  const Outcome refused[] = {
      {"fix", kAnalyzeStatementSyntaxError, 0, 0},
      {"fix database", kAnalyzeStatementSyntaxError, 1, 0},
      {"fix database a b", kAnalyzeStatementSyntaxError, 2, 0},
      {"fix table d . t x", kAnalyzeStatementSyntaxError, 4, 0},
      {"fix table d x t", kAnalyzeStatementSyntaxError, 2, 0},
      {"fix index x", kAnalyzeStatementSyntaxError, 0, 0},
      {"fix table 'x'", kAnalyzeStatementSyntaxError, 1, 0},
  };
  for (const Outcome& c : refused) {
    SCOPED_TRACE(c.text);
    Check(c, Parsed(c.text));
  }
  struct Names {
    const char* text;
    const char* database;
    const char* table;
  };
  for (const Names& n : {Names{"fix table d.t", "D", "T"}, Names{"fix table t", "", "T"},
                         Names{"fix table \"d\".`t`", "d", "T"}, Names{"fix database db1", "DB1", ""},
                         Names{"fix schema `s`", "S", ""}}) {
    SCOPED_TRACE(n.text);
    Parsed p(n.text);
    ASSERT_EQ(p.rc, kOk);
    EXPECT_EQ(p.StatementClass(), 32);
    const uint8_t* record = p.FirstRecord();
    EXPECT_EQ(record[0], 2);
    EXPECT_EQ(record[1], 40);
    EXPECT_EQ(Parsed::Field(record, 6), n.database);
    EXPECT_EQ(Parsed::Field(record, 70), n.table);
  }
}

TEST(ClientShortStatements, TruncateAndDropRefusals) {
  const Outcome cases[] = {
      {"truncate", kTruncateStatementSyntaxError, -1, 0},
      {"truncate table", kTruncateStatementSyntaxError, 1, 0},
      {"truncate view t", kTruncateKeywordMissing, 0, 0},
      {"truncate object t", kTruncateKeywordMissing, 0, 0},
      {"truncate table a b", kTruncateStatementSyntaxError, 2, 0},
      {"truncate table a-b", kTruncateStatementSyntaxError, 3, 0},
      {"truncate 'x'", kTruncateStatementSyntaxError, 0, 0},
      {"drop index i in t", kDeleteStatementSyntaxError, 2, 0},
      {"drop index i t", kDeleteStatementSyntaxError, 1, 0},
      {"drop index 'i'", kExpectedTableName, 1, 0},
      {"drop index i on 'x'", kExpectedTableName, 3, 0},
      {"drop index i on d x t", kExpectedTableName, 4, 0},
      {"drop index i on t lock none", kExpectedTableName, 4, 0},
      {"drop table t extra", kDeleteStatementSyntaxError, 2, 0},
      {"drop table t extra words", kDeleteStatementSyntaxError, 2, 0},
      {"drop table", kDeleteStatementSyntaxError, 1, 0},
      {"drop table if", kDeleteStatementSyntaxError, 2, 0},
      {"drop table if exists", kDeleteStatementSyntaxError, 3, 0},
      {"drop table a,", kDeleteStatementSyntaxError, 3, 0},
      {"drop object o p", kDeleteStatementSyntaxError, 2, 0},
      {"drop view 'v'", kExpectedTableName, 1, 0},
      {"drop trigger 1x", kExpectedTableName, 1, 0},
      {"drop database 'd'", kDeleteStatementSyntaxError, 1, 0},
      {"drop database d e", kDeleteStatementSyntaxError, 2, 0},
      {"drop user", kDeleteStatementSyntaxError, 1, 0},
      {"drop user if exists", kDeleteStatementSyntaxError, 3, 0},
      {"drop user _x", kDeleteStatementSyntaxError, 1, 0},
      {"drop user a @", kDeleteStatementSyntaxError, 3, 0},
      {"drop user a b", kDeleteStatementSyntaxError, 2, 0},
      {"drop procedure p", kDeleteKeywordMissing, 0, 0},
      {"drop temporary view v", kDeleteStatementSyntaxError, 1, 0},
  };
  for (const Outcome& c : cases) {
    SCOPED_TRACE(c.text);
    Check(c, Parsed(c.text));
  }
}

// The drop items of a statement, first to last.
struct Item {
  uint8_t kind;
  uint8_t ifExists;
  std::string name;
  std::string qualifier;
};

std::vector<Item> Items(const Parsed& p) {
  std::vector<Item> items;
  for (uint32_t handle = p.Head().first_record; handle != 0;) {
    const uint8_t* r = p.Record(handle);
    const auto record = LoadRecord<DropRecord>(r);
    items.push_back({record.kind, record.if_exists, Parsed::Field(r, offsetof(DropRecord, name)),
                     Parsed::Field(r, offsetof(DropRecord, qualifier))});
    handle = record.next;
  }
  return items;
}

bool operator==(const Item& a, const Item& b) {
  return a.kind == b.kind && a.ifExists == b.ifExists && a.name == b.name && a.qualifier == b.qualifier;
}

void PrintTo(const Item& i, std::ostream* os) {
  *os << "{" << int{i.kind} << "," << int{i.ifExists} << "," << i.name << "," << i.qualifier << "}";
}

TEST(ClientShortStatements, DropAndTruncateItems) {
  struct Case {
    const char* text;
    std::vector<Item> items;
  };
  const Case cases[] = {
      {"truncate t", {{4, 0, "t", ""}}},
      {"truncate table T", {{4, 0, "T", ""}}},
      {"truncate table d.t", {{4, 0, "t", "d"}}},
      {"drop table t", {{8, 0, "t", ""}}},
      {"drop table if exists t", {{8, 1, "t", ""}}},
      // TEMPORARY keeps the drop to the session's temporary tables.
      {"drop temporary table t", {{15, 0, "t", ""}}},
      {"drop table `My T`, d.u", {{8, 0, "My T", ""}, {8, 0, "u", "d"}}},
      {"drop object o", {{1, 0, "o", ""}}},
      {"drop sequence s", {{2, 0, "s", ""}}},
      {"drop view if exists v, w", {{5, 1, "v", ""}, {5, 1, "w", ""}}},
      {"drop trigger d.tr", {{6, 0, "tr", "d"}}},
      {"drop event e", {{12, 0, "e", ""}}},
      {"drop database if exists `Db`", {{9, 1, "Db", ""}}},
      {"drop schema s", {{9, 0, "s", ""}}},
      {"drop user a", {{3, 0, "a", "%"}}},
      {"drop user a @ h, b", {{3, 0, "a", "h"}, {3, 0, "b", "%"}}},
      {"drop user if exists 'x'@'localhost'", {{3, 1, "x", "localhost"}}},
      {"drop user if", {{3, 0, "if", "%"}}},
      {"drop role r1, r2", {{13, 0, "r1", ""}, {13, 0, "r2", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    ASSERT_EQ(p.rc, kOk);
    EXPECT_EQ(p.StatementClass(), 34);
    EXPECT_EQ(p.Head().change_mark, 1);
    EXPECT_EQ(Items(p), c.items);
  }
}

TEST(ClientShortStatements, DropIndex) {
  struct Case {
    const char* text;
    const char* index;
    const char* table;
    const char* database;
    uint8_t part;
  };
  for (const Case& c : {Case{"drop index i", "i", "", "", 0}, Case{"drop index i on t", "i", "t", "", 1},
                        Case{"drop index `I` on d.t", "I", "t", "d", 1},
                        Case{"drop index i on node g", "i", "g", "", 2},
                        Case{"drop index i on d . relation g", "i", "g", "d", 3}}) {
    SCOPED_TRACE(c.text);
    Parsed p(c.text);
    ASSERT_EQ(p.rc, kOk);
    EXPECT_EQ(p.StatementClass(), 32);
    const auto head = p.Head();
    const uint8_t* object = p.FirstRecord();
    EXPECT_EQ(object[0], 1);
    EXPECT_EQ(object[1], 3);
    EXPECT_EQ(head.first_record, 88u + std::string(c.text).size() + 1 + sizeof(DropRecord))
        << "the drop item made first stays, named by nothing";
    const auto detail = LoadRecord<ObjectNameRecord>(object).detail;
    EXPECT_EQ(detail, head.first_record + sizeof(ObjectNameRecord));
    const uint8_t* index = p.Record(detail);
    EXPECT_EQ(Parsed::Field(index, offsetof(IndexDefinition, index_name)), c.index);
    EXPECT_EQ(Parsed::Field(index, offsetof(IndexDefinition, table_name)), c.table);
    EXPECT_EQ(Parsed::Field(index, offsetof(IndexDefinition, database_name)), c.database);
    EXPECT_EQ(index[offsetof(IndexDefinition, object_kind)], c.part);
    EXPECT_EQ(detail + sizeof(IndexDefinition), head.data_end);
  }
}

}  // namespace
}  // namespace trelun::client
