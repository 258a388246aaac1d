#pragma once
// Running one logged statement again, as recovery from the redo log does:
// the entry becomes a statement document, its table-kind handler takes it
// back or applies it by the kind asked (the statement's recorded rows,
// blocks and steps, never a new plan), and the statement ends as every
// statement does (a failure reverts what the run applied).
#include <cstdint>
#include <span>
#include <vector>

#include "server/host/wiring/host_data_file.h"
#include "server/host/start/redo_recovery.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

class CDictionaryManage;
class KeysWithoutSteps;
struct SchemaServices;
class IVirtualMemObject;
class StorageHandlerRegistry;
class SystemFileImage;
struct CExecuteContext;
struct SessionTransaction;

struct RedoPlanParts {
  const StorageHandlerRegistry* handlers = nullptr;
  const SystemFileImage* system_file = nullptr;
  // The server's table-kind services; each run takes a copy with its own
  // row lists.
  const TableKindServices* services = nullptr;
  SessionTransaction* session = nullptr;  // the session the runs belong to
  // With a dictionary, each run writes rows of cached tables through a
  // data file of its own (made per run, as a statement's is) with their
  // replay side; without one, `services` must bring both.
  CDictionaryManage* dictionary = nullptr;
  HostDataFileParts rows;
  // What empties a table at its mark (TRUNCATE's storage part); null: a
  // mark cannot be run.
  const SchemaServices* schema = nullptr;
  // The buffer each run loads its statement into, kept from run to run
  // (a statement and its work areas take 160 KiB and more); null: each
  // run makes its own.
  std::vector<uint8_t>* statement_buffer = nullptr;
  // Where the runs keep the keys their statements have no steps for (null:
  // not kept).
  KeysWithoutSteps* keys_without_steps = nullptr;
};

// The handler operation(s) of a kind: 0 or the first failure; kBadArgument
// for a kind that is not one.
[[nodiscard]] int32_t RunRedoKind(IVirtualMemObject& handler, CExecuteContext& context, RedoApplyKind kind);

// 0, kRedoStatementDamaged, the handler selection's failure, or the
// failure of the run or of the statement's end. The tables of
// `passed_over` are left alone, as tables dropped since are, and so are
// the work tables of an ALTER TABLE the start drops (with a dictionary
// only).
[[nodiscard]] int32_t ExecuteRedoPlan(const RedoPlanParts& parts, std::span<const uint8_t> entry,
                                      RedoApplyKind kind, std::span<const int32_t> passed_over = {});

class HostRedoPlanRunner final : public RedoPlanRunner {
 public:
  explicit HostRedoPlanRunner(const RedoPlanParts& parts) : parts_(parts) {}
  [[nodiscard]] int32_t Run(std::span<const uint8_t> entry, RedoApplyKind kind,
                            std::span<const int32_t> emptied_later) override {
    return ExecuteRedoPlan(parts_, entry, kind, emptied_later);
  }
  // kNullArgument without a dictionary and schema services.
  [[nodiscard]] int32_t EmptyTable(int32_t object_id) override;
  // The table-kind services can replay rows only with their replay part.
  bool Ready() const override {
    return parts_.services != nullptr && (parts_.dictionary != nullptr || parts_.services->replay != nullptr);
  }

 private:
  RedoPlanParts parts_;
};

}  // namespace trelun
