#include "storage_service/machine_description.h"

#include <cstdint>
#include <cstdio>

#include "platform/machine_info.h"

namespace trelun::storage_service {
namespace {

constexpr uint64_t kMegabyte = 1048576;

long long Megabytes(uint64_t bytes) { return static_cast<long long>(bytes / kMegabyte); }

std::string BuildMachineInfo() {
  platform::ProcessorInfo processor = platform::DescribeProcessor();
  platform::MemoryInfo memory;
  platform::ReadMemoryInfo(&memory);
  return FormatMachineInfo(processor.name, processor.count, processor.mhz, memory.total_physical,
                           memory.available_physical, memory.total_physical + memory.total_swap,
                           memory.available_physical + memory.available_swap);
}

}  // namespace

std::string FormatMachineInfo(const std::string& processor, int count, int mhz, uint64_t physical_bytes,
                              uint64_t available_physical_bytes, uint64_t total_bytes, uint64_t available_bytes) {
  char text[512];
  std::snprintf(text, sizeof text,
                "%s(%d\u00d7%d MHZ)\r\nPhysical memory:%lldMB,Available physical memory:%lldMB,"
                "Total memory:%lldMB,Available memory:%lldMB",
                processor.c_str(), count, mhz, Megabytes(physical_bytes), Megabytes(available_physical_bytes),
                Megabytes(total_bytes), Megabytes(available_bytes));
  return text;
}

const std::string& MachineInfoText() {
  static const std::string text = BuildMachineInfo();
  return text;
}

const std::string& OperatingSystemInfoText() {
  static const std::string text = platform::DescribeOperatingSystem();
  return text;
}

}  // namespace trelun::storage_service
