#pragma once
// What a service that ended before it ran left to read: its newest log
// file and the last lines of it, so that the reason is shown where the
// start failed rather than in a file whose name the operator must guess.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trelun {

// The newest of the service's own logs, "<prefix><digits>.log" (the digits
// are the time it was opened), in the folders, last written at or after
// `since`; empty when there is none.
std::string NewestOwnLogSince(const std::vector<std::string>& folders, std::string_view prefix,
                              std::filesystem::file_time_type since);

// Whether the file exists and was last written at or after `since`.
bool WrittenSince(const std::string& path, std::filesystem::file_time_type since);

// The last `count` lines of the file, each without its line end, read from
// at most its last 4 KiB (a longer line is cut at its start). Only lines
// after the last one that holds `run_start` count: a log that a second run
// continued shows that run alone. Empty when the file cannot be read.
std::vector<std::string> LastLines(const std::string& path, size_t count, std::string_view run_start);

// The same, of text already read.
std::vector<std::string> LastLinesOf(std::string_view text, size_t count, std::string_view run_start);

}  // namespace trelun
