#pragma once
// Whether a row version is visible to a statement, and whether the
// transaction behind a stamp still runs.
#include <cstdint>

namespace trelun {

class CTimestampManage;
struct CExecuteContext;
struct SessionTransaction;

// A version written by transaction v is visible when v lies below the
// snapshot's low stamp, or v is not above its high stamp and committed at a
// stamp not above it. The context's memos answer a repeated stamp without a
// lookup. The caller handles the statement's own transaction first.
bool IsSnapshotVisible(CTimestampManage& manager, CExecuteContext& context, int64_t version);

// 0 while the transaction of `stamp` runs or is the session's own, 1 once it
// has ended; `report` records the wait in both sessions.
int32_t CheckTimestampVisible(CTimestampManage& manager, SessionTransaction* session, int64_t stamp, bool report);

}  // namespace trelun
