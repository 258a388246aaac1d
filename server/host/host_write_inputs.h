#pragma once
// What a write statement of a MySQL session takes from its front end: the
// table locks of its table nodes, and what it leaves in the session for the
// client (the LAST_INSERT_ID it generated, UPDATE's matched and changed
// rows for the OK packet's information text). One per statement.
//
// An INSERT's rows are its bound row records, their values evaluated for
// the session; a table with CHECK constraints is refused until a CHECK
// evaluator is given (the collection refuses checks without one). The rows
// an UPDATE or DELETE's query finds, and INSERT ... SELECT, are not read
// yet: those inputs answer kUnderDevelopment.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/memory/arena_pool.h"
#include "server/host/bound_insert_rows.h"
#include "server/host/session_assignment_evaluator.h"
#include "server/storage/tablekinds/insert_rows.h"
#include "server/storage/tablekinds/table_kind_services.h"
#include "server/storage/tablekinds/target_rows.h"

namespace trelun {

class CLockQueueManage;
class CTimestampManage;
struct SessionInfo;
struct SystemFileHeader;

struct HostWriteInputsParts {
  SessionInfo* session = nullptr;
  // Where table locks wait, and the byte that ends a wait.
  CLockQueueManage* lock_queues = nullptr;
  const std::atomic<uint8_t>* lock_stop = nullptr;
  CTimestampManage* stamps = nullptr;
  IRecordHeadSink* sink = nullptr;             // the statement's row lists
  ICheckEvaluator* checks = nullptr;           // null: tables with CHECKs are refused
  const SystemFileHeader* header = nullptr;    // auto-increment step and offset; may be null
  const ServiceStopFlags* stop = nullptr;      // may be null
  const SystemFileImage* system_file = nullptr;  // may be null
};

class HostWriteInputs final : public IWriteStatementInputs {
 public:
  // `parts.session` and `parts.stamps` are required.
  explicit HostWriteInputs(const HostWriteInputsParts& parts);
  HostWriteInputs(const HostWriteInputs&) = delete;
  HostWriteInputs& operator=(const HostWriteInputs&) = delete;

  [[nodiscard]] int32_t LockTables(CExecuteContext& context, uint8_t* first_node) override;
  [[nodiscard]] int32_t InsertInputs(CExecuteContext& context, uint8_t* table_node,
                                     InsertCollection* inputs) override;
  [[nodiscard]] int32_t TargetInputs(CExecuteContext& context, uint8_t* table_node,
                                     TargetCollection* inputs) override;
  [[nodiscard]] int32_t UpdateInputs(CExecuteContext& context, uint8_t* table_node,
                                     UpdateAssignments* inputs) override;
  void SetLastInsertId(CExecuteContext& context, uint64_t value) override;
  void SetUpdateCounts(CExecuteContext& context, const UpdateCounts& counts) override;

  // Whether the statement reported UPDATE counts, and which.
  bool has_update_counts() const { return has_update_counts_; }
  const UpdateCounts& update_counts() const { return update_counts_; }
  // The LAST_INSERT_ID the statement generated, 0 none.
  uint64_t generated_id() const { return generated_id_; }

 private:
  HostWriteInputsParts parts_;
  // What an INSERT's collection reads, for the statement's life.
  std::optional<SessionAssignmentEvaluator> evaluator_;
  BoundInsertRows rows_;
  std::optional<ArenaRecordBuffers> buffers_;
  RecordBuildContext build_;
  CTrelunBufferPool pool_;  // values converted to their columns
  UpdateCounts update_counts_;
  bool has_update_counts_ = false;
  uint64_t generated_id_ = 0;
};

// The OK packet's information text of an UPDATE, written into `out`
// (cut to its size, always terminated); the text's view.
std::string_view UpdateInfoText(const UpdateCounts& counts, uint32_t warnings, char* out, size_t size);

}  // namespace trelun
