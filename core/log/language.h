#pragma once
// The process-wide language of messages: 1 selects the Chinese text of each
// call site, any other value the English one. It is 1 from process start
// until LoadLanguageSetting has run.
#include <cstdint>

namespace trelun {

// The "Language" setting that follows the system's language.
inline constexpr int32_t kFollowSystemLanguage = 77;

int32_t LanguageFlag();
inline bool IsChineseLanguage() { return LanguageFlag() == 1; }
void SetLanguageFlag(int32_t flag);

// The text of a call site in the current language.
inline const char* LocalText(const char* chinese, const char* english) {
  return IsChineseLanguage() ? chinese : english;
}

// True when the locale of the environment is Chinese: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty begins with "zh".
bool SystemLanguageIsChinese();

// The flag a "Language" setting gives: the system's language for 77, the
// setting itself otherwise.
int32_t LanguageFlagFromSetting(int32_t setting, bool system_is_chinese);

// Sets the flag from "System"/"Language" (default 77) of the process's
// configuration; called once at start-up after the configuration is loaded.
void LoadLanguageSetting();

}  // namespace trelun
