#include "storage_service/log_rings.h"

#include <cerrno>

#include "core/log/trace.h"
#include "formats/log_ring.h"
#include "platform/system_error.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "InitLogEnvironment";

struct RingCodes {
  MessageCode open;
  MessageCode map;
};

bool CreateEvent(platform::NamedEvent* event, const char* name, MessageCode code) {
  int rc = event->CreateOrOpen(name, platform::ResetMode::kAuto);
  if (rc == 0) return true;
  Trace(kLogName, 1, code, LocalText("创建事件失败，错误：%s(%d)，事件名称：%s", "Failed to create event, error: %s(%d), event name: %s"),
        platform::SystemErrorText(rc).c_str(), rc, name);
  return false;
}

// Creates the ring with a new header, or opens it and checks that it is a
// ring of this kind and size.
bool CreateRing(platform::SharedMemory* ring, const char* name, formats::RingKind kind, int32_t size,
                RingCodes codes) {
  int rc = ring->CreateOrOpen(name, static_cast<size_t>(size), formats::NewLogRingImage(kind, size));
  if (rc != 0) {
    Trace(kLogName, 1, codes.open,
          LocalText("打开内存文件失败，错误：%s(%d)，内存文件：%s，文件大小：%d",
                    "Failed to open memory file, error: %s(%d), memory file: %s, file size: %d"),
          platform::SystemErrorText(rc).c_str(), rc, name, size);
    return false;
  }
  formats::LogRingView view(static_cast<std::byte*>(ring->data()), ring->size());
  if (view.valid() && view.LooksLike(kind) && view.Bounds().total == size) return true;
  Trace(kLogName, 1, codes.map,
        LocalText("内存文件映射失败，错误：%s(%d)，内存文件：%s", "Memory file mapping failed, error: %s(%d), memory file: %s"),
        platform::SystemErrorText(EINVAL).c_str(), EINVAL, name);
  ring->Close();
  return false;
}

}  // namespace

bool LogRings::InitLogEnvironment() {
  return CreateEvent(&trace_event_, formats::kTraceEventName, 20000011) &&
         CreateRing(&trace_ring_, formats::kTraceRingName, formats::RingKind::kTrace, formats::kTraceRingSize,
                    {20000012, 20000013}) &&
         CreateEvent(&redo_data_event_, formats::kRedoDataEventName, 20000021) &&
         CreateEvent(&redo_room_event_, formats::kRedoRoomEventName, 20000021) &&
         CreateRing(&redo_ring_, formats::kRedoRingName, formats::RingKind::kRedo, formats::kRedoRingSize,
                    {20000022, 20000023});
}

}  // namespace trelun::storage_service
