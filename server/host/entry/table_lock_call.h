#pragma once
// The bracket of the table-lock statement (LOCK TABLES): the service must
// run; a statement inside an open transaction marks that transaction as
// running a statement for the time of the lock step, so that the
// transaction watchdog leaves it alone, and an answer of 5107 from the mark
// means the watchdog has already asked the transaction to close. The lock
// step itself is the statement core's; it needs the statement's bound
// table items, so until the binder exists the server's core answers "under
// development".
#include <cstdint>

#include "server/system/execute_context.h"
#include "server/system/registry/handler_selection.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

// Where a request came from, as its protocol header says: passed unchanged
// to the role decision of the statement core.
struct RequestRoute {
  uint16_t database_id = 0;
  uint8_t forwarding_mark = 0;  // 8: a slave forwarded the request to this master
  uint32_t member_address = 0;  // the forwarding member's IPv4 address
  uint16_t member_port = 0;
};

// The lock step of the table-lock statement: 0 or its failure.
using TableLockCore = int32_t (*)(CExecuteContext& context, const RequestRoute& route);

// The server's lock step until the binder gives statements their table
// items: kUnderDevelopment.
[[nodiscard]] int32_t UnbuiltTableLockCore(CExecuteContext& context, const RequestRoute& route);

// kInstanceNotInitialized while the service is not running; kTransactionLost
// when the context's open transaction is gone or asked to close; else the
// core's answer, with the transaction's running mark set around it.
[[nodiscard]] int32_t RunTableLockStatement(const ServiceStateByte& state, CTimestampManage& stamps,
                                            CExecuteContext& context, const RequestRoute& route, TableLockCore core);

}  // namespace trelun
