#pragma once
// Whole files: read at once, and replaced at once so that a reader or a
// crash never meets a half-written file. The new content goes to a temporary
// file in the same folder, is synced, renamed over the old file, and the
// folder is synced so that the rename itself survives a crash.
// Errors are errno values returned by the call (0 = done).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun::platform {

// Reads the whole file into content. ENOENT when it does not exist, EFBIG
// when it holds more than max_size bytes; content is unspecified on failure.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string* content, size_t max_size = SIZE_MAX);

// Replaces the file's content with content. An existing file keeps its
// permission bits; a new one gets new_file_mode (owner-only by default).
// On failure before the rename the old file is untouched and no temporary
// file is left; a failure to sync the folder afterwards is reported too,
// although the new content is in place by then.
[[nodiscard]] int ReplaceFileContents(const std::string& path, std::string_view content,
                                      unsigned new_file_mode = 0600);

}  // namespace trelun::platform
