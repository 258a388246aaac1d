#pragma once
// The machine and operating-system descriptions that head every log file of
// the persistence service (the server's trace logs and its own log).
#include <cstdint>
#include <string>

namespace trelun::storage_service {

// "<processor>(<count>×<MHz> MHZ)\r\nPhysical memory:<MB>MB,Available
// physical memory:<MB>MB,Total memory:<MB>MB,Available memory:<MB>MB";
// "total memory" counts swap with the physical memory. Built once per process.
const std::string& MachineInfoText();
// The operating system, e.g. "Debian GNU/Linux 12 (bookworm) (Linux
// 6.1.0-18-amd64 x86_64)". Built once per process.
const std::string& OperatingSystemInfoText();

// The same texts built from given facts (the functions above use the
// machine's).
std::string FormatMachineInfo(const std::string& processor, int count, int mhz, uint64_t physical_bytes,
                              uint64_t available_physical_bytes, uint64_t total_bytes, uint64_t available_bytes);

}  // namespace trelun::storage_service
