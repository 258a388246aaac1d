#pragma once
// Result codes. Every message code has one name, generated with its number
// and texts from core/messages/message_texts.tsv into
// core/messages/message_codes.h; this header is how code reaches them.
// The codes that several layers return with one meaning:
//   kOk (0), kOutOfMemory (3), kNullArgument (4), kBadArgument (25),
//   kInvalidDataType (1501, "Invalid data type").
// Codes that never leave the process are in internal_codes.h.
#include <cstdint>

#include "core/messages/message_codes.h"
