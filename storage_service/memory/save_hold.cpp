#include "storage_service/memory/save_hold.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/clock.h"

namespace trelun::storage_service {

void HoldSaveForTest() {
  const char* folder = std::getenv(kHoldSaveVariable);
  if (folder == nullptr || *folder == '\0') return;
  const std::filesystem::path at(folder);
  std::error_code error;
  if (!std::filesystem::exists(at / "hold", error)) return;
  std::ofstream(at / "held") << "held\n";
  for (;;) platform::SleepMs(1000);
}

}  // namespace trelun::storage_service
