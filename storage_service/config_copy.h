#pragma once
// The copy between "TrelunConfig.ini" and the system-file header: at every
// start the file's settings are copied into the header's system parameters,
// MySQL values and texts and into the service's own settings; at an orderly
// stop (and on a reload) the header's values go back into the file, so that
// a value changed at run time through the server survives.
//
// Without a header image only the service's own settings are read.
#include <cstdint>
#include <string>

#include "formats/system_file_image.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

// Settings of the persistence service itself, read by the copy.
struct StorageModuleSettings {
  int32_t cluster_node = 0;            // "Config"/"clusternode"
  uint32_t cluster_local_address = 0;  // IPv4, host byte order
  int32_t auto_start_service = 1;      // 0 turns the server watchdog off
  int32_t lru_percent = 80;
  int32_t file_cache = 1;
  // Read by the service's storage code.
  int32_t write_block_log = 0;
  int32_t force_flush_log = 1;
  int32_t cluster = 0;
  int32_t system_cluster_node = 0;  // "System"/"clusternode"
};

// The full copy at an ordinary start. 0, or kBadArgument (after logging
// the key) when a text does not fit its header field: the start then stops
// rather than run with a cut path or name.
[[nodiscard]] int32_t LoadConfigToSystemFile(StorageThreadContext* context, const SystemFileImage& header,
                                             StorageModuleSettings* settings);

// The copy on the first start after installation ("install" = 1): a few
// keys, clamped as in the full copy, and the cluster keys of "Config"
// cleared so that the new instance starts outside any cluster.
[[nodiscard]] int32_t LoadInstallConfigToSystemFile(StorageThreadContext* context, const SystemFileImage& header,
                                                    StorageModuleSettings* settings);

// Header to file. At stop (at_stop true, from_restore false) the listen
// address and the archive settings are written too; on a reload they are
// read from this node's file instead. Nothing happens unless the header
// carries the system file's magic. `system_file_path` gives "systemfile".
void SaveSystemFileToConfig(StorageThreadContext* context, const SystemFileImage& header,
                            StorageModuleSettings* settings, bool from_restore, bool at_stop,
                            const std::string& system_file_path);

}  // namespace trelun::storage_service
