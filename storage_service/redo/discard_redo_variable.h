#pragma once
// Set to "1" in the persistence service's environment by trelun-config
// start --discard-redo: for that start, a redo log file that is missing or
// cannot be read is made again, empty, and the committed work it held is
// given up. Without it such a file stops the start.
namespace trelun::storage_service {

inline constexpr const char* kDiscardRedoVariable = "TRELUN_DISCARD_REDO";

}  // namespace trelun::storage_service
