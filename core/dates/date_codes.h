#pragma once
// Result codes of the date and time routines. Their names, numbers and texts
// are generated from core/messages/message_texts.tsv (result_codes.h brings
// them): kInvalidDateData (49, "Invalid date data": a field out of range)
// and kInvalidDateFormat (1504, "Invalid date format": no acceptable shape).
#include "core/common/result_codes.h"
