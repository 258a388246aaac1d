/*
 * Parses one SQL text into an arena of linked records and lets a test walk them by handle. Parse
 * has to run first: the readers work on the arena it leaves, starting from the head record at the
 * base offset. Read hands out copies, so a record held in a test is its own value.
 */
#pragma once
// Statements parsed through the statement entry with the built-in parsers,
// and readers of the query records they leave.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_records.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun::testing {

class QueryFixture : public ParseFixture {
 protected:
  int32_t Parse(const std::string& sql) {
    Rebind();
    // Cleared so that a word left by an earlier refused statement is not taken for this one's.
    parser_.errorWord = -1;
    KeywordID first = 0;
    return parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &session_);
  }

  // A handle with no address fails the test but does not stop it, as ASSERT needs a void function;
  // the caller goes on with a value-initialised R.
  template <typename R>
  R Read(uint32_t handle) {
    const uint8_t* place = RecordAddress(arena_, handle);
    EXPECT_NE(place, nullptr) << handle;
    return place == nullptr ? R{} : LoadRecord<R>(place);
  }
  // A handle with no address gives an empty string without a failure; otherwise the bytes are read
  // up to the first NUL.
  std::string Text(uint32_t handle) {
    const uint8_t* place = RecordAddress(arena_, handle);
    return place == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(place));
  }

  StatementHeadRecord Head() { return LoadRecord<StatementHeadRecord>(arena_.GetBuffer() + arena_.BaseOffset()); }
  std::span<const uint8_t> Document() {
    return {arena_.GetBuffer() + arena_.BaseOffset(), Head().data_end};
  }
  std::string Dump() {
    std::string out;
    EXPECT_EQ(StatementPrinter::Print(Document(), out), 0) << out;
    return out;
  }

  QueryBlock Block() { return Read<QueryBlock>(Head().first_record); }
  BlockClauses Clauses(const QueryBlock& b) { return Read<BlockClauses>(b.clauses); }
  // The n-th select item (0-based) of a block, hidden ones included.
  SelectItem Item(const QueryBlock& b, int n) {
    uint32_t item = b.first_select_item;
    for (int i = 0; i < n && item != 0; ++i) item = Read<SelectItem>(item).next;
    return Read<SelectItem>(item);
  }
  // A chain of n items or fewer gives 0.
  uint32_t ItemHandle(const QueryBlock& b, int n) {
    uint32_t item = b.first_select_item;
    for (int i = 0; i < n && item != 0; ++i) item = Read<SelectItem>(item).next;
    return item;
  }
  // The entries lie side by side, so entry 2 starts two OrderItem sizes after the first; n is not
  // checked against the list.
  OrderItem Entry(uint32_t list, int n) {
    const auto l = Read<OrderList>(list);
    return Read<OrderItem>(l.entries + static_cast<uint32_t>(n) * sizeof(OrderItem));
  }
  // The block the set-operation link of `b` leads to.
  QueryBlock Next(const QueryBlock& b) { return Read<QueryBlock>(Read<SetOperationLink>(b.set_link).right); }
  uint8_t NextOp(const QueryBlock& b) { return Read<SetOperationLink>(b.set_link).op; }
};

}  // namespace trelun::testing
