#pragma once
// The expression parser's questions about tables and JSON paths answered
// from the statement's table slots and the JSON-path reader; query blocks
// go to the seams given, else to the query parsers; the routine context
// goes to the seams given (none: no routine).
#include "server/sql/front/expression_seams.h"

namespace trelun {

class SlotSeams final : public ExpressionSeams {
 public:
  SlotSeams(const ServerSqlParser& parser, ExpressionSeams* rest) : parser_(parser), rest_(rest) {}

  bool IsFromSchema(const char* name) const override;
  bool NamesTableSlot(const char* name) const override;
  uint8_t FindTableSlot(const char* schema, const char* table, int32_t mode) const override;

  [[nodiscard]] int32_t ParseQueryBlock(ServerSqlParser& parser, TokenList& tokens, TokenRange& range, uint32_t& block,
                                        bool& locking) override;
  [[nodiscard]] int32_t ParseJsonPath(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                      uint32_t& record) override;

  bool InRoutine() const override { return rest_ != nullptr && rest_->InRoutine(); }
  bool HasVariableTable() const override { return rest_ != nullptr && rest_->HasVariableTable(); }
  bool FindRoutineVariable(const char* name, int32_t& number) const override {
    return rest_ != nullptr && rest_->FindRoutineVariable(name, number);
  }
  bool TriggerEvent(uint8_t& event) const override { return rest_ != nullptr && rest_->TriggerEvent(event); }
  uint8_t TriggerColumn(const char* name) const override { return rest_ == nullptr ? 0 : rest_->TriggerColumn(name); }

 private:
  bool IsCurrentSchema(const char* name) const;

  const ServerSqlParser& parser_;
  ExpressionSeams* rest_;
};

}  // namespace trelun
