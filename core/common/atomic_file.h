#pragma once
// Whole-file reads and replacements that never leave a half-written file:
// the new content goes to a temporary file beside the old one, is flushed
// to disk and then renamed over it.
#include <string>
#include <string_view>

namespace trelun {

enum class FileRead { kRead, kMissing, kFailed };

// Reads the whole file into `bytes`. kMissing when it does not exist.
FileRead ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces the file's content with `bytes`; the file keeps its permission
// bits (owner-only for a new file). False on any I/O failure, with the old
// file untouched.
bool ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace trelun
