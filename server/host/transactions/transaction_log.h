#pragma once
// Where the transactions of the service write their redo control records
// and wait for them to reach disk: the system manager's redo ring in the
// server, a recording stand-in in tests.
#include <cstdint>
#include <functional>

#include "server/system/redo_span.h"

namespace trelun {

class CBaseBson;
class CSystemManage;

// Control record kinds.
inline constexpr uint8_t kRedoCommit = 11;
inline constexpr uint8_t kRedoRollback = 12;
inline constexpr uint8_t kRedoStatementRollback = 14;

class TransactionLog {
 public:
  virtual ~TransactionLog() = default;
  // One control record: kind, sub-kind, the value at 14, the stamp and the
  // value at 12. `end` receives the record's end count. 0 or the writer's
  // failure.
  [[nodiscard]] virtual int32_t WriteControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                             uint16_t value12, uint64_t* end) = 0;
  // The statement record of a data change: the statement document, its
  // head carrying the record tag and the statement's stamp. 0 or the
  // writer's failure; kRedoTransactionTooLarge when the record would take
  // the transaction's span past its limit.
  [[nodiscard]] virtual int32_t WriteStatement(CBaseBson& statement, RedoSpan& span) = 0;
  // The span of a transaction that has written no redo yet, with the
  // log's shape that bounds it.
  virtual RedoSpan NewSpan(int64_t stamp) const = 0;
  // Waits, bounded, until the records up to `end` are synced: 0, or why
  // they are not (the drain stopped, the bound passed, the record lost).
  [[nodiscard]] virtual int32_t WaitDurable(uint64_t end) = 0;
  // Whether data changes write their statement record (system parameter 9
  // at 1).
  virtual bool StatementRecords() const = 0;
};

// The server's: the attached system manager's redo writer (null while none
// is attached: every write fails).
class SystemTransactionLog final : public TransactionLog {
 public:
  // The longest a commit waits for its record to be synced.
  static constexpr uint32_t kDefaultDurableBoundMs = 60000;

  explicit SystemTransactionLog(std::function<CSystemManage*()> manage, uint32_t bound_ms = kDefaultDurableBoundMs)
      : manage_(std::move(manage)), bound_ms_(bound_ms) {}
  [[nodiscard]] int32_t WriteControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                     uint16_t value12, uint64_t* end) override;
  [[nodiscard]] int32_t WriteStatement(CBaseBson& statement, RedoSpan& span) override;
  // Bounded by the redo log's group count and size (system parameters).
  RedoSpan NewSpan(int64_t stamp) const override;
  [[nodiscard]] int32_t WaitDurable(uint64_t end) override;
  bool StatementRecords() const override;

 private:
  std::function<CSystemManage*()> manage_;
  uint32_t bound_ms_;
};

}  // namespace trelun
