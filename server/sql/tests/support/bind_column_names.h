#pragma once
// Binds the column names of a parsed expression or condition to table and
// column numbers, as the binder does for execution: a stand-in for tests,
// benchmarks and fuzz targets. Names not in the table stay unbound; nesting
// deeper than 256 is left alone.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun::testing {

// name -> (table number, column number)
using ColumnNames = std::map<std::string, std::pair<uint8_t, uint8_t>>;

class ColumnNameBinder {
 public:
  ColumnNameBinder(CServiceBson& arena, const ColumnNames& names) : arena_(arena), names_(names) {}

  void Expression(uint32_t node) {
    uint8_t* place = RecordAddress(arena_, node);
    if (place == nullptr || depth_ > kMaxDepth) return;
    ++depth_;
    const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(place);
    if (n.left_kind == kOperandIsCall) {
      Arguments(n.left);
    } else {
      Side(n.left_kind, n.left, false);
      if (n.right_kind != kNoRightOperand) Side(n.right_kind, n.right, n.op == 8 || n.op == 9);
    }
    --depth_;
  }

  void Condition(uint8_t kind, uint32_t handle) {
    uint8_t* place = RecordAddress(arena_, handle);
    if (kind >= 2 || place == nullptr || depth_ > kMaxDepth) return;
    ++depth_;
    if (kind == 1) {
      const CondNodeRecord n = LoadRecord<CondNodeRecord>(place);
      Condition(n.left_kind, n.left);
      Condition(n.right_kind, n.right);
    } else {
      const ConditionPredicate p = LoadRecord<ConditionPredicate>(place);
      Expression(p.left);
      if (p.code == 8 || p.code == 9) Side(0, p.right, true);
      else Expression(p.right);
      Expression(p.third);
    }
    --depth_;
  }

 private:
  static constexpr uint32_t kMaxDepth = 256;

  void Operand(uint32_t offset) {
    uint8_t* record = RecordAddress(arena_, offset);
    if (record == nullptr || !IsColumnReference(record)) return;
    const OperandRecord head = LoadRecord<OperandRecord>(record);
    if (head.length <= 0) return;
    const std::string name(reinterpret_cast<const char*>(record + sizeof head),
                           strnlen(reinterpret_cast<const char*>(record + sizeof head), static_cast<size_t>(head.length)));
    const auto found = names_.find(name);
    if (found == names_.end()) return;
    record[offsetof(ColumnReference, table_number)] = found->second.first;
    record[offsetof(ColumnReference, column)] = found->second.second;
  }

  void Side(uint8_t kind, uint32_t offset, bool in_list) {
    if (kind == kOperandIsNode) return Expression(offset);
    if (kind != kOperandIsValue && kind != kOperandIsJsonDocument) return;
    if (!in_list) return Operand(offset);
    const uint8_t* place = RecordAddress(arena_, offset);
    if (place == nullptr) return;
    const InListRecord in = LoadRecord<InListRecord>(place);
    if (in.kind != kInListValues) return;
    for (uint32_t j = 0; j < in.count; ++j) Expression(LoadRecord<uint32_t>(place + 8 + 4 * j));
  }

  void Arguments(uint32_t list) {
    const uint8_t* place = RecordAddress(arena_, list);
    if (place == nullptr) return;
    const FunctionArgList head = LoadRecord<FunctionArgList>(place);
    for (uint8_t k = 0; k < head.count; ++k) {
      const uint8_t* entry = RecordAddress(arena_, LoadRecord<uint32_t>(place + 4 + 4 * k));
      if (entry == nullptr) continue;
      const FunctionArgEntry arg = LoadRecord<FunctionArgEntry>(entry);
      if (arg.kind == kArgIsNode) Expression(arg.offset);
      else Operand(arg.offset);
    }
  }

  CServiceBson& arena_;
  const ColumnNames& names_;
  uint32_t depth_ = 0;
};

}  // namespace trelun::testing
