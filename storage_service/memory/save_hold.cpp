/*
 * Pauses a save for a test, steered by files in a folder that an environment variable names.
 * HoldSaveForTest returns at once unless the trigger exists and its text, if both text and path
 * are given, matches the path's end.
 */
#include "storage_service/memory/save_hold.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/clock.h"

namespace trelun::storage_service {
namespace {

constexpr uint32_t kHoldLookMs = 20;

// The text of the trigger, its line end dropped.
std::string TriggerText(const std::filesystem::path& trigger) {
  std::ifstream in(trigger);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

void HoldSaveForTest(const char* trigger, std::string_view path) {
  const char* folder = std::getenv(kHoldSaveVariable);
  if (folder == nullptr || *folder == '\0') return;
  const std::filesystem::path at(folder);
  std::error_code error;
  if (!std::filesystem::exists(at / trigger, error)) return;
  if (!path.empty()) {
    const std::string only = TriggerText(at / trigger);
    // The text "b.dat" holds /data/b.dat and also /data/ab.dat, but lets /data/c.dat pass.
    if (!only.empty() && !path.ends_with(only)) return;
  }
  // Created after all the checks, so a test that sees it knows the save is waiting.
  std::ofstream(at / "held") << "held\n";
  while (std::filesystem::exists(at / trigger, error)) platform::SleepMs(kHoldLookMs);
  std::filesystem::remove(at / "held", error);
}

}  // namespace trelun::storage_service
