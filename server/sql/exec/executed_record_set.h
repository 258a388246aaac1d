#pragma once
// The record heads a modifying statement collects and walks: 48-byte
// nodes of the statement arena's node sections, each holding an 8-byte
// value (a data id) at bytes 4 to 11; the rest belongs to the statement's
// table code. Heads follow each other inside a section; the last head of a
// full section is marked, and the walk goes on at the first head of the
// section its header names next. The set only appends, counts and walks:
// the heads belong to the arena.
#include <cstdint>

#include "server/sql/exec/data_id_container.h"

namespace trelun {

class CBaseBson;

class CExecuteDataID final : public CDataIDContainer {
 public:
  static constexpr uint32_t kHeadSize = 48;
  static constexpr uint32_t kValueOffset = 4;

  explicit CExecuteDataID(CBaseBson& arena) : CDataIDContainer(kKindExecute, nullptr), arena_(arena) {}
  ~CExecuteDataID() override;

  uint32_t GetRecordCount() const override { return head_count_; }
  uint32_t GetResultCount() const override { return head_count_; }
  // Forgets the chain as Clear does.
  void Reset() override;
  // A new head holding the first data id.
  [[nodiscard]] int32_t AddRow(const RowSlot* slots, const uint64_t* data_ids) override;
  // A new head holding `value`; the arena's code when it has no node space.
  [[nodiscard]] int32_t AddDataID(uint64_t value) override;

  // Walks a chain that already exists in the arena.
  void SetChain(uint32_t first_head, uint32_t head_count);
  // Forgets the chain (its heads stay in the arena).
  void Clear();

  void MoveFirstHead();
  // The next head and its handle; null at the end. kRecordHeaderInvalid
  // when the chain breaks before its count.
  [[nodiscard]] int32_t NextRecordHead(uint8_t** head, uint32_t* handle = nullptr);
  // Rewinds, then consumes heads 0 to n (a negative n only rewinds).
  [[nodiscard]] int32_t SkipRecordHeads(int32_t n);

 private:
  void EnterSection(uint16_t number, uint32_t offset);

  CBaseBson& arena_;
  uint32_t first_head_ = 0;
  uint32_t head_count_ = 0;
  uint32_t position_ = 0;
  uint16_t section_ = 0;
  uint8_t* page_ = nullptr;
  uint8_t* current_ = nullptr;
};

}  // namespace trelun
