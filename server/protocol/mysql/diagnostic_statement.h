#pragma once
// The statements that read a session's diagnostics area rather than
// clearing it: SHOW WARNINGS, SHOW ERRORS and their COUNT(*) forms.
#include <string_view>

namespace trelun::mysql {

// Whether `text` (one statement, comments allowed before and between its
// first two words) is SHOW WARNINGS, SHOW ERRORS or SHOW COUNT(*) ... .
bool ReadsDiagnostics(std::string_view text);

}  // namespace trelun::mysql
