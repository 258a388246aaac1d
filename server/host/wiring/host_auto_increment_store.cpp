#include "server/host/wiring/host_auto_increment_store.h"

#include <optional>

#include "server/host/entry/running_statement.h"
#include "server/storage/index/index_auto_increment_store.h"
#include "server/system/execute_context.h"

namespace trelun {

int32_t HostAutoIncrementStore::GetMaxKey(const IndexInfo& index, ValueCell* key) {
  IndexFileContext context;
  if (const CExecuteContext* running = CurrentStatement().context; running != nullptr) {
    context.session = running->session;
    context.stamp = running->stamp;
  }
  // A text key points into the reader, which stays until this thread's
  // next read.
  thread_local std::optional<IndexFileAutoIncrementStore> reader;
  reader.emplace(context, nullptr);
  return reader->GetMaxKey(index, key);
}

}  // namespace trelun
