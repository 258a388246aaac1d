#include "storage_service/redo/redo_group_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/redo_record.h"
#include "platform/clock.h"
#include "platform/system_error.h"

namespace trelun::storage_service {
namespace {

constexpr int kOpenTries = 5;
constexpr size_t kZeroPiece = size_t{4} << 20;
// Batches up to this size, end mark included, are written from one buffer.
constexpr size_t kStagedAppendLimit = size_t{64} << 10;
constexpr size_t kEndMarkSize = sizeof(formats::RedoRecordHead);
// The page cache's unit: a write covering whole pages never makes the
// kernel read a dropped page back before copying into it.
constexpr uint64_t kPageBytes = 4096;

uint64_t PageStart(uint64_t at) { return at - at % kPageBytes; }

void LogCreateFailure(MessageCode code, const std::string& path, int error) {
  Trace("LogInit", 1, code,
        LocalText("初始化重做日志，创建日志文件失败，文件路径：%s，错误：(%d)%s",
                  "Failed to initialize Redo log and create log file, file path: %s, error : (%d)%s"),
        path.c_str(), error, platform::SystemErrorText(error).c_str());
}

}  // namespace

std::string RedoGroupPath(const std::string& folder, int32_t index) {
  return folder + "Redo" + std::to_string(index) + ".log";
}

RedoGroupFiles::RedoGroupFiles(RedoFileLayer& files, RedoGroupSetup setup) : files_(files), setup_(std::move(setup)) {}

int RedoGroupFiles::OpenOrCreate(int32_t index, bool* created) {
  const std::string path = RedoGroupPath(setup_.folder, index);
  int rc = 0;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    rc = files_.Open(index, path, false);
    if (rc == 0 || rc == ENOENT) break;
    platform::SleepMs(1);
  }
  *created = rc != 0;
  if (rc == 0) return 0;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    rc = files_.Open(index, path, true);
    if (rc == 0) break;
    platform::SleepMs(1);
  }
  return rc;
}

int RedoGroupFiles::WriteHeader(int32_t index, const formats::RedoLogHeader& header) {
  return files_.WriteAt(index, 0, &header, sizeof header);
}

int RedoGroupFiles::WriteFreshFile(int32_t index, uint64_t now, bool fill) {
  slots_[static_cast<size_t>(index)] = RedoGroupSlot{};
  if (int rc = WriteHeader(index, formats::FreshRedoLogHeader(setup_.database_id, now)); rc != 0) return rc;
  if (fill) {
    const auto size = static_cast<uint64_t>(std::max(setup_.group_size, formats::kRedoLogHeaderSize));
    if (zeros_.empty()) zeros_.resize(static_cast<size_t>(std::min<uint64_t>(size, kZeroPiece)));
    for (uint64_t at = formats::kRedoLogHeaderSize; at < size;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - at, zeros_.size()));
      if (int rc = files_.WriteAt(index, at, zeros_.data(), piece); rc != 0) return rc;
      at += piece;
    }
  }
  return files_.SyncData(index);
}

int32_t RedoGroupFiles::OpenAll(uint64_t now) {
  for (int32_t index = 0; index < setup_.group_count; ++index) {
    const std::string path = RedoGroupPath(setup_.folder, index);
    bool created = false;
    int rc = OpenOrCreate(index, &created);
    formats::RedoLogHeader header{};
    if (rc == 0 && !created) {
      if (files_.ReadAt(index, 0, &header, sizeof header) != 0) header = formats::RedoLogHeader{};
      if (formats::RedoLogHeaderUsable(header, setup_.database_id)) {
        RedoGroupSlot& slot = slots_[static_cast<size_t>(index)];
        slot = RedoGroupSlot{};
        slot.state = static_cast<formats::RedoGroupState>(header.state);
        slot.sequence = header.sequence;
        slot.durable_size = header.size;
        slot.sealed_size = header.size;
        slot.end_stamp = header.end_stamp;
        slot.start_stamp = header.start_stamp;
        continue;
      }
      Trace("LogInit", 1, 30001010,
            LocalText("读取重做日志文件头信息检查失败，程序自动重置日志文件，文件路径：%s",
                      "Read header information of redo log file and check failed, program automatically reset log "
                      "file, file path: %s"),
            path.c_str());
    }
    if (rc == 0) rc = WriteFreshFile(index, now, true);
    if (rc != 0) {
      LogCreateFailure(30001011, path, rc);
      return rc;
    }
  }
  return kOk;
}

int32_t RedoGroupFiles::ResetAll(uint64_t now) {
  for (int32_t index = 0; index < setup_.group_count; ++index) {
    bool created = false;
    int rc = OpenOrCreate(index, &created);
    if (rc == 0) rc = WriteFreshFile(index, now, created);
    if (rc != 0) {
      LogCreateFailure(30001001, RedoGroupPath(setup_.folder, index), rc);
      return rc;
    }
  }
  open_index_ = -1;
  return kOk;
}

int RedoGroupFiles::OpenGroup(int32_t index, int32_t sequence, int64_t start_stamp, uint64_t now) {
  if (index < 0 || index >= setup_.group_count || group_open()) return EINVAL;
  formats::RedoLogHeader header = formats::FreshRedoLogHeader(setup_.database_id, now);
  header.sequence = sequence;
  header.state = static_cast<uint8_t>(formats::RedoGroupState::kOpen);
  header.start_stamp = start_stamp;
  if (int rc = WriteHeader(index, header); rc != 0) return rc;
  header_ = header;
  const std::lock_guard<std::mutex> hold(slots_mutex_);
  RedoGroupSlot& slot = slots_[static_cast<size_t>(index)];
  slot.state = formats::RedoGroupState::kOpen;
  slot.sequence = sequence;
  slot.durable_size = 0;
  slot.sealed_size = 0;
  slot.end_stamp = 0;
  slot.start_stamp = start_stamp;
  open_index_ = index;
  written_ = formats::kRedoLogHeaderSize;
  if (int rc = WriteEndMark(static_cast<uint64_t>(written_)); rc != 0) return rc;
  LoadTail(static_cast<uint64_t>(written_));
  return 0;
}

void RedoGroupFiles::LoadTail(uint64_t end) {
  tail_known_ = false;
  const uint64_t page = PageStart(end);
  const uint64_t size = static_cast<uint64_t>(setup_.group_size);
  if (page >= size) return;
  tail_.resize(kPageBytes);
  std::fill(tail_.begin(), tail_.end(), std::byte{0});
  const size_t length = static_cast<size_t>(std::min(kPageBytes, size - page));
  if (files_.ReadAt(open_index_, page, tail_.data(), length) != 0) return;
  tail_page_ = page;
  tail_known_ = true;
}

int RedoGroupFiles::Append(std::span<const std::byte> first, std::span<const std::byte> second,
                           RedoAppendShape shape) {
  if (!group_open()) return EBADF;
  const size_t bytes = first.size() + second.size();
  if (bytes > static_cast<size_t>(INT32_MAX - written_)) return EFBIG;
  const uint64_t at = static_cast<uint64_t>(written_);
  // A group filled again still holds its earlier fill past the new data,
  // and an entry of the earlier fill may have ended exactly where one of
  // this batch ends. Had this batch's head reached the file while the
  // bytes behind it had not (a kill between two writes, or inside one
  // write, which then leaves only a prefix of its bytes), a scan would
  // find the old end tag in the new entry's place and take old bytes for
  // the new entry's. So the head's length word goes out last: until then
  // the empty head the last append left at `at` ends every scan there.
  // An entry only part of which is here gets its end tag's place cleared
  // first; its last bytes, the tag, then come last of all.
  if (shape.tail_remainder > 0) {
    if (int rc = ClearEndTagPlace(at + bytes, shape.tail_remainder); rc != 0) return rc;
  }
  std::byte held[sizeof(uint32_t)];
  size_t held_size = 0;
  if (shape.starts_at_head) {
    for (std::span<const std::byte> piece : {first, second}) {
      for (size_t n = 0; n < piece.size() && held_size < sizeof held; ++n) held[held_size++] = piece[n];
    }
  }
  int rc = 0;
  const bool whole_pages = bytes + kEndMarkSize <= kStagedAppendLimit &&
                           StagedFromPageStart(first, second, held_size, &rc);
  if (!whole_pages && rc == 0) {
    tail_known_ = false;
    rc = bytes + kEndMarkSize <= kStagedAppendLimit ? WriteStaged(first, second, held_size)
                                                   : WritePieces(first, second, held_size);
  }
  if (rc == 0 && held_size > 0) rc = files_.WriteAt(open_index_, at, held, held_size);
  if (rc != 0) {
    tail_known_ = false;  // a write cut short leaves the page's bytes unknown
    LoadTail(at);
    return rc;
  }
  written_ = static_cast<int32_t>(at + bytes);
  if (whole_pages) {
    // The staged bytes hold the batch as it now lies in the file, its
    // held length word included.
    const uint64_t end = at + bytes;
    tail_page_ = PageStart(end);
    const uint64_t from = PageStart(at);
    std::memcpy(tail_.data(), staged_.data() + (tail_page_ - from), kPageBytes);
  } else {
    LoadTail(at + bytes);
  }
  return 0;
}

bool RedoGroupFiles::StagedFromPageStart(std::span<const std::byte> first, std::span<const std::byte> second,
                                         size_t skip, int* rc) {
  const uint64_t at = static_cast<uint64_t>(written_);
  const uint64_t from = PageStart(at);
  const size_t lead = static_cast<size_t>(at - from);
  // The held length word must lie within the known page.
  if (!tail_known_ || tail_page_ != from || lead + skip > kPageBytes) return false;
  const uint64_t group_size = static_cast<uint64_t>(setup_.group_size);
  const size_t bytes = first.size() + second.size();
  if (staged_.size() < kStagedAppendLimit + 2 * kPageBytes) staged_.resize(kStagedAppendLimit + 2 * kPageBytes);
  std::byte* out = staged_.data();
  std::memcpy(out, tail_.data(), lead);
  if (!first.empty()) std::memcpy(out + lead, first.data(), first.size());
  if (!second.empty()) std::memcpy(out + lead + first.size(), second.data(), second.size());
  // The end mark, then zeros to the page's end: no byte of an earlier fill
  // is left between them, which a scan stops before anyway.
  const uint64_t page_end = std::min(PageStart(at + bytes + kEndMarkSize - 1) + kPageBytes, group_size);
  if (page_end < at + bytes) return false;
  const size_t length = static_cast<size_t>(page_end - from);
  std::memset(out + lead + bytes, 0, length - lead - bytes);
  // Until the held write, the held place keeps what the file holds there.
  std::byte held[sizeof(uint32_t)];
  std::memcpy(held, out + lead, skip);
  std::memcpy(out + lead, tail_.data() + lead, skip);
  *rc = files_.WriteAt(open_index_, from, out, length);
  std::memcpy(out + lead, held, skip);
  return *rc == 0;
}

int RedoGroupFiles::WriteStaged(std::span<const std::byte> first, std::span<const std::byte> second, size_t skip) {
  // A commit's batch is small: its bytes and the end mark behind them go
  // out in one write (and the held length word in a second).
  if (staged_.empty()) staged_.resize(kStagedAppendLimit);
  const uint64_t at = static_cast<uint64_t>(written_);
  std::byte* out = staged_.data();
  if (!first.empty()) std::memcpy(out, first.data(), first.size());
  if (!second.empty()) std::memcpy(out + first.size(), second.data(), second.size());
  size_t length = first.size() + second.size();
  if (at + length + kEndMarkSize <= static_cast<uint64_t>(setup_.group_size)) {  // the bound ends the scan
    std::memset(out + length, 0, kEndMarkSize);
    length += kEndMarkSize;
  }
  if (skip >= length) return 0;
  return files_.WriteAt(open_index_, at + skip, out + skip, length - skip);
}

int RedoGroupFiles::WritePieces(std::span<const std::byte> first, std::span<const std::byte> second, size_t skip) {
  uint64_t at = static_cast<uint64_t>(written_);
  for (std::span<const std::byte> piece : {first, second}) {
    const size_t skipped = std::min(skip, piece.size());
    skip -= skipped;
    if (piece.size() > skipped) {
      if (int rc = files_.WriteAt(open_index_, at + skipped, piece.data() + skipped, piece.size() - skipped); rc != 0) {
        return rc;
      }
    }
    at += piece.size();
  }
  return WriteEndMark(at);
}

int RedoGroupFiles::ClearEndTagPlace(uint64_t end, int32_t remainder) {
  static constexpr std::byte kZeros[sizeof(uint32_t)] = {};
  const uint64_t tag_end = end + static_cast<uint64_t>(remainder);
  const uint64_t from = std::max(end, tag_end - std::min<uint64_t>(tag_end, sizeof kZeros));
  if (from >= tag_end) return 0;
  return files_.WriteAt(open_index_, from, kZeros, static_cast<size_t>(tag_end - from));
}

int RedoGroupFiles::WriteEndMark(uint64_t at) {
  static constexpr std::byte kEnd[kEndMarkSize] = {};
  if (at + sizeof kEnd > static_cast<uint64_t>(setup_.group_size)) return 0;  // the bound ends the scan
  return files_.WriteAt(open_index_, at, kEnd, sizeof kEnd);
}

int RedoGroupFiles::CutBack(int32_t at) {
  if (!group_open() || at < formats::kRedoLogHeaderSize || at > written_) return EINVAL;
  if (int rc = WriteEndMark(static_cast<uint64_t>(at)); rc != 0) return rc;
  written_ = at;
  {
    const std::lock_guard<std::mutex> hold(slots_mutex_);
    RedoGroupSlot& slot = slots_[static_cast<size_t>(open_index_)];
    slot.durable_size = std::min(slot.durable_size, at);
  }
  LoadTail(static_cast<uint64_t>(at));
  return 0;
}

int RedoGroupFiles::Sync() {
  if (!group_open()) return 0;
  if (int rc = files_.SyncData(open_index_); rc != 0) return rc;
  const std::lock_guard<std::mutex> hold(slots_mutex_);
  slots_[static_cast<size_t>(open_index_)].durable_size = written_;
  return 0;
}

void RedoGroupFiles::LowerStartStamp(int64_t stamp) {
  if (stamp != 0 && (header_.start_stamp == 0 || stamp < header_.start_stamp)) {
    header_.start_stamp = stamp;
    const std::lock_guard<std::mutex> hold(slots_mutex_);
    if (group_open()) slots_[static_cast<size_t>(open_index_)].start_stamp = stamp;
  }
}

RedoGroupSlot RedoGroupFiles::SlotCopy(int32_t index) const {
  const std::lock_guard<std::mutex> hold(slots_mutex_);
  return slots_[static_cast<size_t>(index)];
}

int RedoGroupFiles::Seal(int64_t end_stamp, formats::RedoGroupState final_state) {
  if (!group_open()) return 0;
  formats::RedoLogHeader header = header_;
  header.state = static_cast<uint8_t>(final_state);
  header.size = written_;
  header.end_stamp = end_stamp;
  if (int rc = WriteHeader(open_index_, header); rc != 0) return rc;
  if (int rc = files_.SyncData(open_index_); rc != 0) return rc;
  const std::lock_guard<std::mutex> hold(slots_mutex_);
  RedoGroupSlot& slot = slots_[static_cast<size_t>(open_index_)];
  slot.state = final_state;
  slot.durable_size = written_;
  slot.sealed_size = written_;
  slot.end_stamp = end_stamp;
  header_ = formats::RedoLogHeader{};
  tail_known_ = false;
  open_index_ = -1;
  written_ = 0;
  return 0;
}

}  // namespace trelun::storage_service
