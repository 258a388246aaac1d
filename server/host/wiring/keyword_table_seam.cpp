/*
 * Turns a null result of GetKeywordTable into kOutOfMemory for the attach's first step.
 */
#include "server/host/wiring/keyword_table_seam.h"

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"

namespace trelun {

int32_t CoreKeywordTable::Build() { return GetKeywordTable() != nullptr ? kOk : kOutOfMemory; }

}  // namespace trelun
