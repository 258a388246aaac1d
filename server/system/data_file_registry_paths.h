#pragma once
// The paths and mapping names of data files as the file commands accept
// them. A path comes from SQL, so it never leads outside the instance
// folder: a relative path joins the database path, an absolute one must
// lie inside the instance folder once "." and ".." are resolved, and the
// spellings of another system (backslashes, drive letters) are refused.
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun {

// The longest stored path (the record's field keeps its terminator).
inline constexpr size_t kLongestDataFilePath = 254;
// A mapping name fills at most the record's 64 bytes with its terminator.
inline constexpr size_t kLongestMappingName = 63;
inline constexpr std::string_view kGlobalPrefix = "Global\\";

// kOk with the full path in *out; 125 for an empty path, one with a
// backslash or a drive letter, one outside `instance_folder` or longer
// than kLongestDataFilePath; 100 for the undo file's names (an add also
// refuses the undo cache's), in any letter case.
[[nodiscard]] int32_t ResolveDataFilePath(std::string_view text, std::string_view database_path,
                                          const std::string& instance_folder, bool adding, std::string* out);

// kOk with "Global\" in front (a prefix given in another letter case is
// written as "Global\"); 26 for an empty name, one that starts with a
// digit, or one that is then 64 bytes or longer.
[[nodiscard]] int32_t MakeGlobalFileName(std::string_view name, std::string* out);

}  // namespace trelun
