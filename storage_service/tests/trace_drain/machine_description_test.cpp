#include "storage_service/machine_description.h"

#include <gtest/gtest.h>

namespace trelun::storage_service {
namespace {

TEST(MachineDescription, TheMachineTextHasTheLogHeadersForm) {
  EXPECT_EQ(FormatMachineInfo("Cpu X", 8, 2400, 16ull << 30, 3ull << 30, 20ull << 30, (5ull << 30) + 1048575),
            "Cpu X(8\u00d72400 MHZ)\r\nPhysical memory:16384MB,Available physical memory:3072MB,"
            "Total memory:20480MB,Available memory:5120MB");
  // The texts of this machine are built once and stay the same.
  EXPECT_EQ(&MachineInfoText(), &MachineInfoText());
  EXPECT_NE(MachineInfoText().find("MHZ)\r\nPhysical memory:"), std::string::npos);
  EXPECT_FALSE(OperatingSystemInfoText().empty());
}

}  // namespace
}  // namespace trelun::storage_service
