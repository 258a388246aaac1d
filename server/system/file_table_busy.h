#pragma once
// The answer of a file resize that only tries the file table's lock.
#include <cstdint>

namespace trelun {

// TryAlterQuoltFileSize's answer while another file command runs.
inline constexpr int32_t kFileTableBusy = -3;

}  // namespace trelun
