#pragma once
// The statement trace: a process-wide mask (the TRELUN_SQLTRACE variable)
// that selects which statements leave a line when they arrive and which
// when they succeed. The mask is one of a few fixed values, compared for
// equality, not as bits:
//   1 SELECT, 2 INSERT, 4 UPDATE, 8 DELETE, 14 INSERT, DELETE, UPDATE,
//   CREATE, DROP and ALTER, 128 every statement: logged on arrival;
//   21 INSERT, 22 UPDATE, 23 DELETE, 24 INSERT, DELETE and UPDATE: logged
//   on success with the affected rows.
#include <cstdint>

#include "core/log/message_code.h"
#include "core/messages/log_entry.h"
#include "core/parse/keyword_table.h"

namespace trelun::mysql {

void SetStatementTraceMask(uint32_t mask);
uint32_t StatementTraceMask();

// Whether a statement with this first word is logged on arrival.
bool TracedOnArrival(uint32_t mask, KeywordID first_word);
// The entry of its success line, or null when it has none.
const LogEntry* SuccessTraceEntry(uint32_t mask, KeywordID first_word);
// The code of that entry, or 0.
MessageCode SuccessTraceCode(uint32_t mask, KeywordID first_word);

}  // namespace trelun::mysql
