// A stand-in for the server in the persistence-service tests: runs under the
// dispatcher as "TrelunService" (any argument), puts its process id into
// the trace ring when the ring exists, reports "running" and waits for the
// stop control. When the persistence service's status block exists it
// attaches as a server does: it marks itself present, answers pings, and
// answers every head-copy request with -2 (it has no data file open), so
// that the saves copy the live images; at the stop it detaches.
#include <unistd.h>

#include "formats/flashback_exchange.h"
#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/status_block.h"
#include "platform/named_event.h"
#include "platform/service/service_dispatcher.h"
#include "platform/shared_memory.h"

namespace {

using namespace trelun;

constexpr int32_t kNoFileOpen = -2;

void ServeUntilStop(platform::ServiceContext& context, const formats::StatusBlockView& block) {
  platform::NamedEvent request;
  platform::NamedEvent answer;
  if (request.CreateOrOpen(formats::kFlashbackRequestEventName, platform::ResetMode::kAuto) != 0 ||
      answer.CreateOrOpen(formats::kFlashbackAnswerEventName, platform::ResetMode::kAuto) != 0) {
    context.WaitForStop();
    return;
  }
  const formats::FlashbackEvents events{&request, &answer};
  formats::MarkServerAttached(block);
  while (!context.StopRequested()) {
    (void)formats::ServeFlashbackRound(block, events, [](uint8_t, int64_t, std::span<std::byte>) { return kNoFileOpen; });
  }
  formats::MarkServerDetached(block, events);
}

}  // namespace

int main() {
  int exit_code = 1;
  const platform::ServiceResult result = platform::RunServiceDispatcher(
      "TrelunService",
      [](platform::ServiceContext& context) {
        platform::SharedMemory ring;
        if (ring.Open(formats::kTraceRingName) == 0) {
          formats::LogRingView view(static_cast<std::byte*>(ring.data()), ring.size());
          if (view.valid()) view.SetServerProcessId(static_cast<uint32_t>(getpid()));
        }
        if (context.ReportRunning() != platform::ServiceResult::kOk) return 1;
        platform::SharedMemory status;
        formats::StatusBlockView block;
        if (status.Open(formats::kStatusBlockName) == 0) {
          block = formats::StatusBlockView(static_cast<std::byte*>(status.data()), status.size());
        }
        if (block.valid()) {
          ServeUntilStop(context, block);
        } else {
          context.WaitForStop();
        }
        return 0;
      },
      &exit_code);
  return result == platform::ServiceResult::kOk ? exit_code : 3;
}
