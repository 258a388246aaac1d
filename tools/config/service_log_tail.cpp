#include "tools/config/service_log_tail.h"

#include <algorithm>

#include "platform/file.h"

namespace trelun {
namespace {

constexpr uint64_t kTailBytes = 4096;

constexpr std::string_view kLogSuffix = ".log";

bool IsOwnLogName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + kLogSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kLogSuffix)) {
    return false;
  }
  name = name.substr(prefix.size(), name.size() - prefix.size() - kLogSuffix.size());
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ReadTail(const std::string& path) {
  platform::File file;
  uint64_t size = 0;
  if (file.Open(path, platform::FileAccess::kReadOnly) != 0 || file.ReadSize(&size) != 0) return {};
  const uint64_t length = std::min(size, kTailBytes);
  std::string tail(length, '\0');
  if (file.ReadAt(size - length, tail.data(), tail.size()) != 0) return {};
  return tail;
}

}  // namespace

std::string NewestOwnLogSince(const std::vector<std::string>& folders, std::string_view prefix,
                              std::filesystem::file_time_type since) {
  std::string newest;
  std::filesystem::file_time_type newest_time = since;
  for (const std::string& folder : folders) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::error_code entry_error;
      if (!entry.is_regular_file(entry_error) || !IsOwnLogName(entry.path().filename().string(), prefix)) {
        continue;
      }
      const auto written = entry.last_write_time(entry_error);
      if (entry_error || written < newest_time) continue;
      newest = entry.path().string();
      newest_time = written;
    }
  }
  return newest;
}

bool WrittenSince(const std::string& path, std::filesystem::file_time_type since) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  return !error && written >= since;
}

std::vector<std::string> LastLines(const std::string& path, size_t count, std::string_view run_start) {
  return LastLinesOf(ReadTail(path), count, run_start);
}

std::vector<std::string> LastLinesOf(std::string_view tail, size_t count, std::string_view run_start) {
  if (const size_t start = run_start.empty() ? std::string_view::npos : tail.rfind(run_start);
      start != std::string_view::npos) {
    const size_t line_end = tail.find('\n', start);
    tail.remove_prefix(line_end == std::string_view::npos ? tail.size() : line_end + 1);
  }
  std::vector<std::string> lines;
  size_t end = tail.size();
  while (end > 0 && lines.size() < count) {
    while (end > 0 && (tail[end - 1] == '\n' || tail[end - 1] == '\r')) --end;
    if (end == 0) break;
    const size_t start = tail.find_last_of('\n', end - 1);
    const size_t begin = start == std::string_view::npos ? 0 : start + 1;
    lines.emplace_back(tail.substr(begin, end - begin));
    end = begin;
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

}  // namespace trelun
