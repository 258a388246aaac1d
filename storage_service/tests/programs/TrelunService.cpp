// A stand-in for the server in the persistence-service tests: runs under the
// dispatcher as "TrelunService" (any argument), puts its process id into
// the trace ring when the ring exists, reports "running" and waits for the
// stop control.
#include <unistd.h>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "platform/service/service_dispatcher.h"
#include "platform/shared_memory.h"

int main() {
  using namespace trelun;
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
        context.WaitForStop();
        return 0;
      },
      &exit_code);
  return result == platform::ServiceResult::kOk ? exit_code : 3;
}
