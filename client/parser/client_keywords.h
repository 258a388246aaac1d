#pragma once
// Keyword ids the client's statement parsers compare beyond those of
// core/parse/keyword_ids.h (the full list is core/parse/keyword_list.inc).
#include "core/parse/keyword_ids.h"

namespace trelun::client::word {
inline constexpr KeywordID kObject = 127;
inline constexpr KeywordID kIndex = 128;
inline constexpr KeywordID kOn = 161;
inline constexpr KeywordID kSequence = 183;
inline constexpr KeywordID kView = 209;
inline constexpr KeywordID kUser = 346;
inline constexpr KeywordID kEvent = 404;
inline constexpr KeywordID kRole = 717;
inline constexpr KeywordID kTemporary = 743;
}  // namespace trelun::client::word
