#pragma once
// Result codes that the document buffers and the session arena return beyond
// the shared ones. Their names, numbers and texts are generated from
// core/messages/message_texts.tsv (result_codes.h brings them): kFailed (1,
// "Failed") and kInvalidSectionHandle (1551, "Invalid section handle").
#include "core/common/result_codes.h"
