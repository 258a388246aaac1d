/*
 * Gathers facts about the machine from system calls and from small text files of "key, separator,
 * value" lines. The files are read anew on each call and nothing is cached. Missing descriptive
 * facts fall back to an empty, zero or simpler value, while the memory and disk queries return
 * false when their main system call fails.
 */
#include "platform/machine_info.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace trelun::platform {
namespace {

std::string_view Trim(std::string_view text) {
  // The quote is in the set because os-release values may be quoted.
  const char* blanks = " \t\r\n\"";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The value of the first line "key<separator>value" of a file, trimmed of
// blanks and quotes; empty when the file or the key is missing.
std::string FirstValue(const char* file, std::string_view key, char separator) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find(separator);
    // The line is split at its first separator, so a value may contain more of them. The key is
    // trimmed before an exact comparison, since /proc/cpuinfo pads its keys with tabs.
    if (at != std::string::npos && Trim(std::string_view(line).substr(0, at)) == key) {
      return std::string(Trim(std::string_view(line).substr(at + 1)));
    }
  }
  return "";
}

}  // namespace

ProcessorInfo DescribeProcessor() {
  ProcessorInfo info;
  info.name = FirstValue("/proc/cpuinfo", "model name", ':');
  // Parsing stops at the decimal point, so "2400.123" gives 2400; an empty value gives 0.
  info.mhz = std::atoi(FirstValue("/proc/cpuinfo", "cpu MHz", ':').c_str());
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  info.count = online > 0 ? static_cast<int>(online) : 1;
  return info;
}

std::string DescribeOperatingSystem() {
  std::string name = FirstValue("/etc/os-release", "PRETTY_NAME", '=');
  utsname kernel{};
  if (uname(&kernel) != 0) return name.empty() ? "Linux" : name;
  std::string text = std::string(kernel.sysname) + " " + kernel.release + " " + kernel.machine;
  return name.empty() ? text : name + " (" + text + ")";
}

bool ReadMemoryInfo(MemoryInfo* info) {
  struct sysinfo facts{};
  if (sysinfo(&facts) != 0) return false;
  // sysinfo counts in units of mem_unit bytes. The 64-bit unit makes the products below 64 bits
  // wide even where the counters are narrower.
  const uint64_t unit = facts.mem_unit;
  info->total_physical = facts.totalram * unit;
  info->total_swap = facts.totalswap * unit;
  info->available_swap = facts.freeswap * unit;
  // The kernel's own estimate counts reclaimable caches; older kernels lack it.
  std::string available_kb = FirstValue("/proc/meminfo", "MemAvailable", ':');
  // MemAvailable reads like "2048 kB"; parsing stops at the blank, and 2048 * 1024 gives 2097152
  // bytes.
  info->available_physical = available_kb.empty() ? (facts.freeram + facts.bufferram) * unit
                                                  : std::strtoull(available_kb.c_str(), nullptr, 10) * 1024;
  return true;
}

bool ReadDiskSpace(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) {
  struct statvfs facts{};
  // Block counts are in units of f_frsize. f_bavail leaves out the blocks reserved for root, so
  // free and used space need not add up to the total.
  if (statvfs(path.c_str(), &facts) != 0) return false;
  *free_bytes = static_cast<uint64_t>(facts.f_bavail) * facts.f_frsize;
  *total_bytes = static_cast<uint64_t>(facts.f_blocks) * facts.f_frsize;
  return true;
}

}  // namespace trelun::platform
