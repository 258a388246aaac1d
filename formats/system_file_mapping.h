#pragma once
// The name under which the persistence service shares the loaded system
// file with the server. The image in it is the file's own layout
// (system_file.h); the persistence service creates it, the server only
// opens it.
namespace trelun {

inline constexpr const char* kSystemFileMappingName = "Global\\TrelunSysFile";

}  // namespace trelun
