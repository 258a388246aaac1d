#pragma once
// The program's English texts for what the creation reports.
#include <cstdint>
#include <string>

#include "tools/config/creation_events.h"

namespace trelun {

std::string NoticeText(const CreationNotice& notice);
std::string WarningText(const CreationWarning& warning);
const char* StepText(CreationStep step);

}  // namespace trelun
