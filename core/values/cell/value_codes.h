#pragma once
// Result codes returned by the value layer. Their names, numbers and texts
// are generated from core/messages/message_texts.tsv (result_codes.h brings
// them): kDecimalPrecisionError (91), kDecimalLoadFailed (363),
// kBadStatementStart (500), kBadStatementCharacter (501), kBadStatementWord
// (502), kTypeConversionRefused (516), kFunctionError (517), kInvalidData
// (1500), kBigintOutOfRange (1803).
#include "core/common/result_codes.h"
