/*
 * Decides whether a statement may be served now and which handler serves it. The service state
 * becomes a result code, and the handler is looked up by the kind byte in the statement's head,
 * with a stricter rule until the system file shows loading has ended.
 */
#include "server/system/registry/handler_selection.h"

#include "core/common/result_codes.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_image.h"

namespace trelun {

int32_t ServiceStateByte::Check() const {
  switch (Get()) {
    case ServiceState::kRunning:
      return kOk;
    case ServiceState::kSynchronising:
      return kClusterSynchronizing;
    default:
      return kSystemNotInitializedYet;
  }
}

bool SystemFilesLoaded(const SystemFileImage* system_file) {
  if (system_file == nullptr || system_file->header() == nullptr) return false;
  return LoadHeaderFlag(system_file->header(), HeaderFlag::kLoading) == 0;
}

int32_t GetMemObject(const CExecuteContext& context, const StorageHandlerRegistry& registry,
                     const SystemFileImage* system_file, IVirtualMemObject** handler) {
  *handler = nullptr;
  const auto kind = StatementHeadField<uint8_t>(context, offsetof(StatementHeadRecord, binder_byte15),
                                                static_cast<uint8_t>(TableKind::kCommon));
  // Read once, so the refusal below and the lookup act on the same answer even if loading ends in
  // between.
  const bool loaded = SystemFilesLoaded(system_file);
  if (!loaded && kind != static_cast<uint8_t>(TableKind::kSystem)) return kSystemLoadingFiles;
  *handler = registry.Find(kind, !loaded);
  return *handler != nullptr ? kOk : kObjectClassIncorrect;
}

}  // namespace trelun
