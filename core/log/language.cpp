/*
 * Keeps the message language in one atomic flag, set at start-up from the configuration or the
 * environment's locale and then readable by any thread without a lock.
 */
#include "core/log/language.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/config/config_access.h"

namespace trelun {
namespace {

std::atomic<int32_t> language_flag{1};

}  // namespace

int32_t LanguageFlag() { return language_flag.load(std::memory_order_relaxed); }

void SetLanguageFlag(int32_t flag) { language_flag.store(flag, std::memory_order_relaxed); }

bool SystemLanguageIsChinese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides even when it is not Chinese: LC_ALL=en_US with
    // LANG=zh_CN gives false.
    if (value != nullptr && value[0] != '\0') return std::strncmp(value, "zh", 2) == 0;
  }
  return false;
}

int32_t LanguageFlagFromSetting(int32_t setting, bool system_is_chinese) {
  if (setting == kFollowSystemLanguage) return system_is_chinese ? 1 : 0;
  return setting;
}

void LoadLanguageSetting() {
  int32_t setting = GlobalConfig().GetInt("System", "Language", kFollowSystemLanguage);
  SetLanguageFlag(LanguageFlagFromSetting(setting, SystemLanguageIsChinese()));
}

}  // namespace trelun
