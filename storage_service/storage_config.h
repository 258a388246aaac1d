#pragma once
// The persistence service's access to "TrelunConfig.ini": the process's one
// ConfigHelper, under the configuration lock (recorded in the calling
// thread's context). The service is the configuration's writer 0: before a
// read it applies what the server queued, and each of its writes is queued
// for the server, so that each process applies exactly the other's changes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

int32_t GetStorageConfigInt(const char* section, const char* key, int32_t fallback, StorageThreadContext* context);
// The text of section/key or else the fallback, as ConfigHelper::GetText.
std::string GetStorageConfigText(const char* section, const char* key, const char* fallback,
                                 StorageThreadContext* context);
// Writes the key to the file and queues it for the server (when the queue
// can take it); false when the file could not be written.
[[nodiscard]] bool SetStorageConfigString(const char* section, const char* key, const char* value,
                                          StorageThreadContext* context);
// The same for a write the caller goes on without: a failure is logged
// (kConfigWriteFailed, with section and key) and the file keeps its value.
void SetStorageConfigOrLog(const char* section, const char* key, const char* value, StorageThreadContext* context);
inline constexpr int32_t kConfigWriteFailed = 10020099;

}  // namespace trelun::storage_service
