/*
 * Builds the objects that run statements and joins them in two steps. The initializers hand
 * services_ to resources_ by address while most of its pointers are still unset, and the
 * constructor body then fills them in.
 */
#include "server/host/entry/host_statements.h"

#include "server/host/wiring/server_runtime.h"

namespace trelun {

namespace {

TableKindServices ServicesWith(IIndexKeyWriter* index_keys) {
  TableKindServices services;
  services.index_keys = index_keys;
  return services;
}

}  // namespace

HostStatements::HostStatements(ServerRuntime& runtime)
    : services_(ServicesWith(&index_keys_)),
      log_([&runtime] { return runtime.manage(); }),
      resources_(runtime, &services_),
      transactions_(TransactionParts{&runtime.stamps(), &log_, &resources_}),
      executor_(runtime, transactions_, services_),
      engine_(executor_),
      release_(resources_, &runtime.lock_queues()),
      tables_(runtime.dictionary()),
      undo_rows_(runtime.dictionary(), [&runtime] { return RowWriteParts(runtime); }) {
  // These wait for the body because release_ is built over resources_, which itself needs the
  // address of services_ first.
  services_.release = &release_;
  services_.tables = &tables_;
  services_.undo_rows = &undo_rows_;
  services_.step_records = &step_records_;
}

}  // namespace trelun
