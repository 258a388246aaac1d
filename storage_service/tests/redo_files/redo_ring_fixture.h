#pragma once
// A redo ring in ordinary memory, with entries put in as the server frames
// them, for the tests of the redo writer's parts.
#include <cstring>
#include <vector>

#include "formats/log_ring.h"
#include "formats/log_ring_view.h"
#include "formats/redo_record.h"
#include "storage_service/redo/redo_batch_plan.h"

namespace trelun::storage_service::testing {

constexpr int32_t H = formats::kLogRingHeaderSize;
constexpr int32_t KiB = 1024;
constexpr int32_t MiB = 1024 * KiB;

// A redo ring of `total` bytes in memory into which entries are put at
// the write position, going round the end.
class Ring {
 public:
  explicit Ring(int32_t total = 4 * MiB) : memory_(static_cast<size_t>(total) / 8 + 1) {
    auto image = formats::NewLogRingImage(formats::RingKind::kRedo, total);
    std::memcpy(memory_.data(), image.data(), image.size());
    view_ = formats::LogRingView(reinterpret_cast<std::byte*>(memory_.data()), static_cast<size_t>(total));
    bounds_ = view_.Bounds();
    read_ = write_ = H;
  }
  void StartAt(int32_t position) { read_ = write_ = position; }
  // An entry of `length` bytes with this stamp; only `present` of its bytes
  // are put in the ring (all when negative). A length of 24 is a control entry.
  void Put(int32_t length, int64_t stamp, int32_t present = -1, uint32_t tag = formats::kRedoRecordTag) {
    // A head is always whole, even where its length field says less.
    std::vector<uint8_t> bytes(static_cast<size_t>(length < 24 ? 24 : length), 0x5A);
    formats::RedoRecordHead head{};
    head.length = static_cast<uint32_t>(length);
    head.tag = tag;
    head.kind = length == 24 ? 11 : 3;
    head.stamp = stamp;
    std::memcpy(bytes.data(), &head, sizeof head);
    if (length > 24) {
      const uint32_t end = formats::kRedoEndTag;
      std::memcpy(bytes.data() + length - 4, &end, 4);
    }
    const int32_t count = present < 0 ? static_cast<int32_t>(bytes.size()) : present;
    for (int32_t n = 0; n < count; ++n) {
      view_.Bytes(write_, 1)[0] = static_cast<std::byte>(bytes[static_cast<size_t>(n)]);
      if (++write_ == bounds_.total) write_ = H;
    }
  }
  RedoBatch Plan(const RedoFill& fill) const { return PlanRedoBatch(view_, bounds_, read_, write_, fill); }
  formats::LogRingView view() const { return view_; }
  // Entries go on where the ring's write position stands, and it moves
  // past the `present` bytes put in (all when negative).
  void PutAtWritePosition(int32_t length, int64_t stamp, int32_t present = -1) {
    write_ = view_.LoadWritePos();
    Put(length, stamp, present);
    view_.StoreWritePos(write_);
  }

 private:
  std::vector<uint64_t> memory_;
  formats::LogRingView view_;
  formats::RingBounds bounds_;
  int32_t read_ = 0;
  int32_t write_ = 0;
};

}  // namespace trelun::storage_service::testing
