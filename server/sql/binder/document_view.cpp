#include "server/sql/binder/document_view.h"

#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"

namespace trelun {

uint8_t* DocumentView::Reach(uint32_t handle, uint32_t bytes) const {
  uint8_t* data = arena_ == nullptr ? nullptr : arena_->GetBuffer();
  if (data == nullptr) return nullptr;
  const uint64_t start = uint64_t{handle} + arena_->BaseOffset();
  if (start + bytes > arena_->Length()) return nullptr;
  return data + start;
}

const char* DocumentView::Text(uint32_t handle, uint32_t limit) const {
  const uint8_t* first = At(handle, 1);
  if (first == nullptr) return nullptr;
  const uint64_t room = uint64_t{arena_->Length()} - arena_->BaseOffset() - handle;
  const uint32_t reach = room < uint64_t{limit} + 1 ? static_cast<uint32_t>(room) : limit + 1;
  return std::memchr(first, 0, reach) != nullptr ? reinterpret_cast<const char*>(first) : nullptr;
}

uint32_t DocumentView::UsedSize() const {
  if (arena_ == nullptr) return 0;
  const uint32_t base = arena_->BaseOffset();
  return arena_->Length() > base ? arena_->Length() - base : 0;
}

int32_t DocumentView::Append(uint32_t size, bool aligned, uint32_t& handle) {
  if (arena_ == nullptr) return kNullArgument;
  if (aligned) {
    const uint32_t misfit = (arena_->Length()) & 3u;
    if (misfit != 0) {
      uint32_t pad = 0;
      uint8_t* pad_place = nullptr;
      if (arena_->AllocBuffer(4 - misfit, pad, pad_place) != kOk || IsTempHandle(pad)) return kOutOfMemory;
    }
  }
  uint8_t* place = nullptr;
  if (arena_->AllocBuffer(size, handle, place) != kOk || IsTempHandle(handle) || place == nullptr) {
    return kOutOfMemory;
  }
  std::memset(place, 0, size);
  return kOk;
}

int32_t DocumentView::AppendText(const char* text, uint32_t size, uint32_t& handle) {
  if (int32_t rc = Append(size, false, handle); rc != kOk) return rc;
  std::memcpy(At(handle, size), text, size);
  return kOk;
}

}  // namespace trelun
