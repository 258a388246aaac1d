#pragma once
// What the record builders take from the statement around them: where a
// record's buffer comes from, and how an assignment's value is computed.
// The statement arena and the expression evaluator serve them in the
// server; tests hand in small stand-ins.
#include <cstdint>

#include "core/values/cell/value_cell.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

class CServiceBson;
struct ColumnAssignment;  // a SET or VALUES list node of the statement

class IRecordBufferSource {
 public:
  virtual ~IRecordBufferSource() = default;
  // A buffer of at least `size` bytes; the granted size is written back.
  // kOk or kOutOfMemory.
  [[nodiscard]] virtual int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) = 0;
};

// Records in the statement arena's scratch buffer.
class ArenaRecordBuffers final : public IRecordBufferSource {
 public:
  explicit ArenaRecordBuffers(CServiceBson& arena) : m_arena(arena) {}
  [[nodiscard]] int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) override;

 private:
  CServiceBson& m_arena;
};

class IAssignmentEvaluator {
 public:
  virtual ~IAssignmentEvaluator() = default;
  // The value of an assignment, with `current` (the row's previous version;
  // empty for a fresh row) as the row its columns read. The cell may refer
  // to memory that lives as long as the statement.
  [[nodiscard]] virtual int32_t EvaluateAssignment(const ColumnAssignment& assignment, RecordView current,
                                                   ValueCell& value) = 0;
  // The row an UPDATE's next values are for: in a joined UPDATE they read
  // the joined row that found it.
  virtual void SetTargetRow(uint64_t /*data_id*/) {}
  // The new values of an UPDATE's row assigned so far, by column number
  // (256 entries, null: not assigned); null when the row is done.
  virtual void UseAssignedValues(const ValueCell* const* /*by_column*/) {}
};

}  // namespace trelun
