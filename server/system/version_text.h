#pragma once
// The server's version text, which the MySQL greeting and VERSION() show.
// It is chosen once at start-up from the "Version" setting: a client parses
// the text as a version number, so a setting that does not begin with a
// digit is ignored.
#include <cstddef>
#include <string_view>

namespace trelun {

inline constexpr std::string_view kDefaultVersionText = "5.7.30-Trelun";
// The build of the server, in its start line and export scripts.
inline constexpr const char* kServerBuildText = "1.1.1.20210923";
// The longest "Version" setting taken; a longer one is cut.
inline constexpr size_t kVersionSettingLimit = 15;

// The setting when it begins with a digit, else the default (uncut).
std::string_view ChooseVersionText(std::string_view setting);

// Chooses the server's text from the setting, cut to kVersionSettingLimit.
// Called at start-up, before connections are served.
void SetServerVersionText(std::string_view setting);
// The text chosen, or the default before any choice. Valid until the next
// SetServerVersionText.
std::string_view ServerVersionText();

}  // namespace trelun
