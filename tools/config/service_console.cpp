#include "tools/config/service_console.h"

#include <filesystem>
#include <fstream>

#include "platform/service/service_files.h"

namespace trelun {
namespace {

constexpr uint64_t kLongestRefusal = 4096;

uint64_t ConsoleLength(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

uint64_t ServiceConsoleMark(std::string_view service) {
  return ConsoleLength(platform::ServiceConsoleLogPath(service));
}

std::string ServiceRefusalSince(std::string_view service, uint64_t mark) {
  const std::string path = platform::ServiceConsoleLogPath(service);
  const uint64_t end = ConsoleLength(path);
  // A console log that was emptied or replaced since the mark is read whole.
  uint64_t from = end < mark ? 0 : mark;
  if (end - from > kLongestRefusal) from = end - kLongestRefusal;
  std::string text(static_cast<size_t>(end - from), '\0');
  std::ifstream in(path, std::ios::binary);
  if (text.empty() || !in.seekg(static_cast<std::streamoff>(from)) ||
      !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    return {};
  }
  return text;
}

}  // namespace trelun
