#pragma once
// One-node stand-ins for the clause parsers the DDL parsers call, so the
// DDL records can be checked before those parsers exist: an expression or
// condition becomes one ExprNode over the range's first and last words (a
// plain name an operand of kind column, anything else a literal); a SELECT
// becomes an empty 88-byte block whose table count is one plus the commas
// and JOINs after FROM. Header-only: the fuzz targets use it too.
#include <cstdint>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/ddl_clauses.h"
#include "server/sql/front/ddl_tokens.h"
#include "server/sql/front/parse_sql.h"

namespace trelun::testing {

inline bool IsColumnWord(ServerSqlParser& parser, TokenList& tokens, int32_t i) {
  if (tokens.kinds[i] == TokenKind::kQuoted || tokens.lengths[i] < 1) return false;
  const char c = tokens.words[i][0];
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return letter && !IsKeyword(parser.GetWordID(tokens.words[i], tokens.lengths[i]));
}

inline int32_t StandInOperand(ServerSqlParser& parser, TokenList& tokens, int32_t i, uint32_t& handle) {
  uint8_t* place = nullptr;
  if (int32_t rc = AllocRecord(*parser.arena, static_cast<uint32_t>(sizeof(OperandRecord)), place, handle); rc != kOk) return rc;
  OperandRecord operand{};
  operand.kind = static_cast<uint8_t>(IsColumnWord(parser, tokens, i) ? OperandKind::kColumn : OperandKind::kLiteral);
  StoreRecord(place, operand);
  return kOk;
}

inline int32_t StandInExpression(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                 uint32_t& root) {
  root = 0;
  if (first >= end || end > tokens.count) return first > end ? kExpectedExpression : kOk;
  ExprNodeRecord node{};
  node.left_kind = kOperandIsValue;
  node.right_kind = kNoRightOperand;
  if (int32_t rc = StandInOperand(parser, tokens, first, node.left); rc != kOk) return rc;
  if (end - first >= 3) {
    node.right_kind = kOperandIsValue;
    node.op = '+';
    if (int32_t rc = StandInOperand(parser, tokens, end - 1, node.right); rc != kOk) return rc;
  }
  uint8_t* place = nullptr;
  if (int32_t rc = AllocRecord(*parser.arena, StatementRecord::kExprNode, place, root); rc != kOk) return rc;
  StoreRecord(place, node);
  return kOk;
}

// 1 for a lone column, 5 over columns, 4 constant.
inline uint8_t StandInClass(ServerSqlParser& parser, uint32_t root) {
  const uint8_t* place = parser.arena->ConvertOffset2Addr(root);
  if (place == nullptr) return 0;
  const auto node = LoadRecord<ExprNodeRecord>(place);
  auto isColumn = [&](uint32_t handle) {
    const uint8_t* operand = parser.arena->ConvertOffset2Addr(handle);
    return operand != nullptr && operand[1] == static_cast<uint8_t>(OperandKind::kColumn);
  };
  const bool left = isColumn(node.left);
  const bool right = node.right_kind == kOperandIsValue && isColumn(node.right);
  if (left && node.right_kind == kNoRightOperand) return 1;
  return (left || right) ? 5 : 4;
}

inline int32_t StandInQueryBlock(ServerSqlParser& parser, TokenList& tokens, int32_t start, int32_t end,
                                 uint32_t& block) {
  const DdlTokens t(parser, tokens);
  parser.tableCount = 0;
  for (int32_t i = start; i < end; ++i) {
    if (t.Is(i, "FROM")) parser.tableCount = 1;
    if (parser.tableCount > 0 && (t.IsChar(i, ',') || t.Is(i, "JOIN"))) ++parser.tableCount;
  }
  uint8_t* place = nullptr;
  return AllocRecord(*parser.arena, StatementRecord::kStatementHead, place, block);
}

inline DdlClauses StandInClauses() {
  DdlClauses clauses = BuiltInDdlClauses();
  clauses.expression = StandInExpression;
  clauses.expression_class = StandInClass;
  clauses.condition = StandInExpression;
  clauses.query_block = StandInQueryBlock;
  return clauses;
}

}  // namespace trelun::testing
