/*
 * Holds a starting server back until the ring's writing state is no longer abandoned, or the time
 * bound runs out. It marks an unfinished record, then polls the state, signalling one event and
 * waiting on the other. The cut itself is not made here.
 */
#include "server/system/redo_abandoned_record.h"

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "platform/clock.h"

namespace trelun {
namespace {

constexpr const char* kLogName = "WriteLog";
constexpr MessageCode kAbandonedFoundCode = 100039101;
constexpr MessageCode kAbandonedNotCutCode = 100039102;

}  // namespace

int32_t SettleAbandonedRedoRecord(const formats::LogRingView& ring, platform::NamedEvent& data_event,
                                  platform::NamedEvent& room_event, AbandonedRecordWait wait) {
  if (formats::MarkRedoRecordAbandoned(ring)) {
    Trace(kLogName, 2, kAbandonedFoundCode, "%s",
          LocalText("重做日志环中有一条上一个服务器进程未写完的记录，等待存储服务将其截去",
                    "The redo ring holds a record the previous server process did not finish; waiting for the "
                    "storage service to cut it off"));
  }
  const uint64_t started = platform::MonotonicMs();
  // Runs whatever the marking returned, so a ring that was already marked is waited for too.
  while (formats::LoadRedoWriting(ring) == formats::RedoWriting::kAbandoned) {
    if (platform::MonotonicMs() - started >= wait.bound_ms) {
      Trace(kLogName, 1, kAbandonedNotCutCode, "%s",
            LocalText("存储服务没有截去上一个服务器进程未写完的重做日志记录，服务器不写重做日志",
                      "The storage service did not cut off the redo record the previous server process left "
                      "unfinished; the server writes no redo"));
      return kServiceWaitTimedOut;
    }
    // Signalled again in each round; the wait's result is ignored because the state alone decides.
    data_event.Set();
    (void)room_event.Wait(wait.wait_ms);
  }
  return kOk;
}

}  // namespace trelun
