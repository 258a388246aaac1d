#pragma once
// Facts about the machine for log headers and views: the processor, the
// operating system, memory and disk space.
#include <cstdint>
#include <string>

namespace trelun::platform {

struct ProcessorInfo {
  std::string name;  // "model name" of /proc/cpuinfo; empty when unknown
  int count = 0;     // processors online
  int mhz = 0;       // clock of the first processor; 0 when unknown
};
ProcessorInfo DescribeProcessor();

// "<PRETTY_NAME of /etc/os-release> (<kernel name> <release> <machine>)",
// e.g. "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)".
std::string DescribeOperatingSystem();

struct MemoryInfo {
  uint64_t total_physical = 0;      // bytes
  uint64_t available_physical = 0;  // what can be used without swapping
  uint64_t total_swap = 0;
  uint64_t available_swap = 0;
};
// False with errno set when sysinfo fails.
bool ReadMemoryInfo(MemoryInfo* info);

// Bytes that an unprivileged user may still write, and the size of the file
// system holding path. False with errno set when path cannot be examined.
bool ReadDiskSpace(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes);

}  // namespace trelun::platform
