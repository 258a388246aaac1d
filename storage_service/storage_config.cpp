/*
 * Every access takes the configuration lock and works on the one GlobalConfig while the guard
 * lives. Reads apply the other writer's queued changes before looking up the key; writes try to
 * share the change and otherwise settle for the file.
 */
#include "storage_service/storage_config.h"

#include "core/config/config_access.h"
#include "core/config/shared_config_area.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun::storage_service {
namespace {

// A null context gives a null pointer here, so it is never dereferenced.
CoreSessionContext* Held(StorageThreadContext* context) { return context != nullptr ? &context->held : nullptr; }

}  // namespace

int32_t GetStorageConfigInt(const char* section, const char* key, int32_t fallback, StorageThreadContext* context) {
  CSessionCriticalPtr guard(ConfigLock(), Held(context));
  // Has to come before the lookup and under the same lock, or the value returned could miss a
  // queued change.
  GlobalConfig().SyncSharedChanges(kOtherWriter);
  return GlobalConfig().GetInt(section, key, fallback);
}

std::string GetStorageConfigText(const char* section, const char* key, const char* fallback,
                                 StorageThreadContext* context) {
  CSessionCriticalPtr guard(ConfigLock(), Held(context));
  GlobalConfig().SyncSharedChanges(kOtherWriter);
  return GlobalConfig().GetText(section, key, fallback);
}

bool SetStorageConfigString(const char* section, const char* key, const char* value, StorageThreadContext* context) {
  CSessionCriticalPtr guard(ConfigLock(), Held(context));
  // A change the queue cannot take (full, text too long for its field)
  // still reaches the file; the server then reads it at its next start.
  return GlobalConfig().SetAndShare(section, key, value, kOtherWriter) ||
         GlobalConfig().SetString(section, key, value);
}

void SetStorageConfigOrLog(const char* section, const char* key, const char* value, StorageThreadContext* context) {
  // The guard ended inside the call, so the failure is logged without the configuration lock held
  // by this function.
  if (SetStorageConfigString(section, key, value, context)) return;
  Trace("SetConfig", kLogCouldNotWriteSetting, section, key);
}

}  // namespace trelun::storage_service
