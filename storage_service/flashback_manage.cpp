/*
 * Opens the two named events and the shared status block, and runs the exchanges with the server
 * over them. Initialize has to succeed first; until then the view is empty and the calls return an
 * empty answer, kNone or 0. Both exchange calls hold the same mutex for their whole length, so a
 * head copy request waits until a running detach wait has returned.
 */
#include "storage_service/flashback_manage.h"

#include <unistd.h>

#include <cerrno>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/status_block.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "CFlashbackManage::Initialize";

int32_t CreateEvent(platform::NamedEvent* event, const char* name, MessageCode code) {
  int rc = event->CreateOrOpen(name, platform::ResetMode::kAuto);
  if (rc == 0) return 0;
  Trace(kLogName, 1, code, LocalText("创建事件失败，错误码：%d，事件名称：%s", "Failed to create event, error code: %d, event name: %s"),
        rc, name);
  return 1;
}

}  // namespace

int32_t CFlashbackManage::Initialize() {
  // Starts from a closed state, so a repeated call drops the earlier mapping. Whatever a failed
  // call leaves open is closed by the next call or by the destructor.
  CloseStatusBlock();
  if (CreateEvent(&request_event_, formats::kFlashbackRequestEventName, 50001001) != 0) return 1;
  if (CreateEvent(&answer_event_, formats::kFlashbackAnswerEventName, 50001002) != 0) return 1;

  const auto pid = static_cast<int32_t>(getpid());
  bool created = false;
  int rc = block_.CreateOrOpen(formats::kStatusBlockName, formats::kStatusBlockSize,
                               formats::NewStatusBlockImage(pid), &created);
  if (rc != 0) {
    Trace(kLogName, kLogFailedOpenMemoryFileInFlashbackManage,
          rc, formats::kStatusBlockName, formats::kStatusBlockSize);
    return 1;
  }
  view_ = formats::StatusBlockView(static_cast<std::byte*>(block_.data()), block_.size());
  if (!view_.valid() || !view_.HeaderWritten()) {
    // An existing region that is not a status block: nobody can use it.
    Trace(kLogName, kLogMemoryFileMappingMemoryFailed, EINVAL, formats::kStatusBlockName);
    // Closing also empties the view, which keeps later calls from touching the foreign region.
    CloseStatusBlock();
    return 1;
  }
  adopted_ = !created;
  if (adopted_) {
    Trace(kLogName, kLogMappingMemoryFileFoundFileAlreadyInFlashbackManage, EEXIST, formats::kStatusBlockName);
  }
  // An adopted block still carries the id of the process that used it before, so the id is set in
  // both cases.
  view_.SetProcessId(pid);
  return 0;
}

formats::HeadCopyAnswer CFlashbackManage::RequestHeadCopy(uint8_t file, int64_t stamp) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!view_.valid()) return {};
  return formats::RequestHeadCopy(view_, events(), file, stamp);
}

formats::ServerPresence CFlashbackManage::WaitServerDetach(const formats::DetachWaitOptions& options) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!view_.valid()) return formats::ServerPresence::kNone;
  return formats::WaitServerDetach(view_, events(), options);
}

int64_t CFlashbackManage::TakeLastBackupNumber() {
  if (!view_.valid()) return 0;
  int64_t number = view_.LastBackupNumber();
  // Reading consumes the number: a second call returns 0 unless a new one has been stored
  // meanwhile.
  if (number != 0) view_.SetLastBackupNumber(0);
  return number;
}

void CFlashbackManage::CloseStatusBlock() {
  // The view points into the mapped block, so it is emptied before the mapping goes.
  view_ = {};
  block_.Close();
  request_event_.Close();
  answer_event_.Close();
  adopted_ = false;
}

}  // namespace trelun::storage_service
