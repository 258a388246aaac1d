/*
 * Answers the binder's questions about data files by running the file commands' own search and
 * copying the found entry into the caller's DataFileFacts. Both lookups hold the registry's lock
 * across search and copy, so no entry pointer leaves this code.
 */
#include "server/host/wiring/registry_file_lookup.h"

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "server/system/data_file_registry.h"
#include "server/system/data_file_registry_commands.h"

namespace trelun {
namespace {

// A failed search of any kind, or a null entry, becomes kDataFileDoesNotExist, and facts is then
// left unwritten.
int32_t CopyFacts(int32_t found, const QuoltFileEntry* entry, DataFileFacts* facts) {
  if (found != kOk || entry == nullptr) return kDataFileDoesNotExist;
  facts->number = entry->file_number;
  facts->kind = entry->file_type;
  facts->path = entry->path;
  facts->name = entry->mapping_name;
  facts->size = entry->file_size;
  return kOk;
}

}  // namespace

int32_t RegistryFileLookup::FindByName(std::string_view name, DataFileFacts* facts) const {
  // The entry stays while the registry's lock is held.
  CSessionCriticalPtr hold(files_.lock(), nullptr);
  QuoltFileEntry* entry = nullptr;
  const int32_t found = commands_.FindQuoltFileByName(name, &entry);
  return CopyFacts(found, entry, facts);
}

int32_t RegistryFileLookup::FindByPath(std::string_view path, DataFileFacts* facts) const {
  // The entry stays while the registry's lock is held.
  CSessionCriticalPtr hold(files_.lock(), nullptr);
  QuoltFileEntry* entry = nullptr;
  const int32_t found = commands_.FindQuoltFileByPath(path, &entry);
  return CopyFacts(found, entry, facts);
}

}  // namespace trelun
