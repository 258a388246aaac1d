#pragma once
// What a write statement of a MySQL session takes from its front end: the
// table locks of its table nodes, and what it leaves in the session for the
// client (the LAST_INSERT_ID it generated, UPDATE's matched and changed
// rows for the OK packet's information text). One per statement.
//
// The rows an INSERT names and the rows an UPDATE or DELETE's query finds
// are not read yet: those inputs answer kUnderDevelopment.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/storage/tablekinds/table_kind_services.h"
#include "server/storage/tablekinds/target_rows.h"
#include "server/storage/transaction/object_lock_holder.h"

namespace trelun {

class CTimestampManage;
struct SessionInfo;

struct HostWriteInputsParts {
  SessionInfo* session = nullptr;
  TableLockCalls locks;
  CTimestampManage* stamps = nullptr;
};

class HostWriteInputs final : public IWriteStatementInputs {
 public:
  // `parts.session` and `parts.stamps` are required.
  explicit HostWriteInputs(const HostWriteInputsParts& parts) : parts_(parts) {}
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
  UpdateCounts update_counts_;
  bool has_update_counts_ = false;
  uint64_t generated_id_ = 0;
};

// The OK packet's information text of an UPDATE, written into `out`
// (cut to its size, always terminated); the text's view.
std::string_view UpdateInfoText(const UpdateCounts& counts, uint32_t warnings, char* out, size_t size);

}  // namespace trelun
