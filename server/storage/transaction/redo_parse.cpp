/*
 * Reads the online redo groups as one log and sorts its entries into lists. Init walks the groups
 * from the oldest to the last one filled, and VisitGroup and FindAbove set the position at the
 * first entry above a stamp. ReadNextEntry then gives entry after entry through one buffer, with
 * Refill and MoveToNextGroup behind it. LoadEntries has to run before LoadRange, as it sets the
 * stamp where the range ends. Sort applies cancels and rollbacks along the way, and FinishLoad
 * turns a failure noted in read_failed_ into a code.
 */
#include "server/storage/transaction/redo_parse.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/language.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/redo_group_scan.h"
#include "formats/redo_record.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_parameter_table.h"

namespace trelun {

namespace {

constexpr const char* kInitName = "CTrelunRedoParse::Init";
constexpr int kOpenTries = 5;
constexpr uint32_t kOpenPauseMs = 1;
constexpr uint32_t kArchiverPauseMs = 32;
constexpr int kArchiverLooks = 101;
constexpr int64_t kHeadSize = sizeof(formats::RedoRecordHead);

enum : uint8_t { kUnused = 0, kOpen = 1, kSealed = 2, kArchived = 3 };

// The groups form a ring: with 4 of them, index 3 is followed by 0.
int32_t NextIndex(int32_t index, int32_t count) { return index + 1 >= count ? 0 : index + 1; }

formats::RedoRecordHead LoadHead(const uint8_t* bytes) {
  formats::RedoRecordHead head{};
  std::memcpy(&head, bytes, sizeof head);
  return head;
}

// Small reads of a group (entry heads and end tags while positioning)
// served from chunks read ahead, never past `bound`: one read per chunk
// instead of two per entry.
class ChunkedReader {
 public:
  ChunkedReader(RedoGroupSource& source, int64_t bound) : source_(source), bound_(bound) {}
  int Read(int64_t offset, void* buffer, size_t size) {
    const auto end = offset + static_cast<int64_t>(size);
    if (offset < chunk_offset_ || end > chunk_offset_ + static_cast<int64_t>(filled_)) {
      const int64_t want = std::min<int64_t>(kChunk, bound_ - offset);
      // Fewer bytes are left before the bound than were asked for, so this read goes straight to
      // the source and the chunk stays as it is.
      if (want < static_cast<int64_t>(size)) return source_.Read(offset, buffer, size);
      if (chunk_.empty()) chunk_.resize(static_cast<size_t>(std::min<int64_t>(kChunk, bound_)));
      // Emptied before the read: a failed read may leave mixed bytes in the chunk, and they must
      // not be served later.
      filled_ = 0;
      if (const int rc = source_.Read(offset, chunk_.data(), static_cast<size_t>(want)); rc != 0) return rc;
      chunk_offset_ = offset;
      filled_ = static_cast<size_t>(want);
    }
    std::memcpy(buffer, chunk_.data() + (offset - chunk_offset_), size);
    return 0;
  }

 private:
  static constexpr int64_t kChunk = 1 << 20;
  RedoGroupSource& source_;
  int64_t bound_;
  std::vector<uint8_t> chunk_;
  int64_t chunk_offset_ = 0;
  size_t filled_ = 0;
};

bool IsControlKind(uint8_t kind) {
  return kind >= kRedoFirstControlKind && kind <= kRedoLastControlKind;
}

}  // namespace

int32_t ReadRedoReadSetup(const SystemFileImage& image, RedoReadSetup* setup) {
  if (!image.valid() || setup == nullptr) return kNullArgument;
  int32_t count = 0;
  int32_t size = 0;
  if (int32_t rc = ReadSystemParameter(image, kParamRedoOnlineGroups, &count); rc != kOk) return rc;
  if (int32_t rc = ReadSystemParameter(image, kParamRedoMaxSize, &size); rc != kOk) return rc;
  // A group must have room for its header and at least one entry head.
  if (count <= 0 || size < formats::kRedoLogHeaderSize + kHeadSize) return kBadArgument;
  setup->group_count = formats::ClampRedoGroupCount(count);
  setup->group_size = size;
  setup->database_id = LAYOUT_LOAD(image.header(), SystemFileHeader, database_id);
  setup->open_group = LAYOUT_LOAD(image.header(), SystemFileHeader, redo_group);
  setup->checkpoint_stamp = LAYOUT_LOAD(image.header(), SystemFileHeader, checkpoint_timestamp);
  // The setup is already filled when this check fails, so callers have to go by the code.
  return setup->open_group < setup->group_count ? kOk : kBadArgument;
}

CTrelunRedoParse::CTrelunRedoParse(const RedoReadSetup& setup, RedoGroupSource& source)
    : setup_(setup), source_(source) {}

CTrelunRedoParse::~CTrelunRedoParse() { Close(); }

int CTrelunRedoParse::OpenWithTries(int32_t index) {
  int rc = 0;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    if (attempt > 0) source_.Pause(kOpenPauseMs);
    rc = source_.Open(index);
    if (rc == 0) return 0;
  }
  return rc;
}

bool CTrelunRedoParse::ReadHeader(formats::RedoLogHeader* header) {
  return source_.Read(0, header, sizeof *header) == 0;
}

// Corrects the open group's number when the named group still holds an earlier round. With 4
// groups and group 0 named, the one before is (0 + 4 - 1) % 4 = 3; if group 0 carries fill 5 and
// group 3 fill 8, the log ends in group 3. Headers that cannot be read or used leave the number as
// it is. The source is closed here, so this has to run before a position is set.
void CTrelunRedoParse::SettleLastGroup() {
  if (last_group_settled_) return;
  last_group_settled_ = true;
  const int32_t count = setup_.group_count;
  if (count <= 1 || setup_.open_group >= count) return;
  const int32_t named = setup_.open_group;
  const int32_t before = (named + count - 1) % count;
  formats::RedoLogHeader next{};
  formats::RedoLogHeader last{};
  const bool read = OpenWithTries(named) == 0 && ReadHeader(&next) && OpenWithTries(before) == 0 && ReadHeader(&last);
  source_.Close();
  if (!read || next.state == kOpen || next.state == kUnused) return;
  if (!formats::RedoLogHeaderUsable(next, setup_.database_id) ||
      !formats::RedoLogHeaderUsable(last, setup_.database_id) || last.state == kUnused) {
    return;
  }
  // Fill numbers grow with every group opened: the named group's lower
  // one is from the round before.
  if (next.sequence < last.sequence) setup_.open_group = static_cast<uint8_t>(before);
}

// Searches from the group after the open one, where the oldest entries are, round to the open
// group itself. The fallback is given only when the search reaches the open group and finds it
// unused or without a start stamp. A group that cannot be read or belongs to another database ends
// the search with 0. The shared source is moved and closed, so this must not run between reads of
// entries.
int64_t CTrelunRedoParse::GetFirstTimestamp(int64_t fallback, bool* first_fill) {
  if (first_fill != nullptr) *first_fill = false;
  SettleLastGroup();
  const int32_t count = setup_.group_count;
  if (count <= 0 || setup_.open_group >= count) return 0;
  const int32_t open = setup_.open_group;
  int32_t index = NextIndex(open, count);
  int64_t result = 0;
  const auto found = [&](int64_t stamp, const formats::RedoLogHeader& header) {
    result = stamp;
    if (first_fill != nullptr) *first_fill = header.state != kUnused && header.sequence == formats::kFirstRedoFill;
  };
  for (int32_t visits = 0; visits < count; ++visits, index = NextIndex(index, count)) {
    formats::RedoLogHeader header{};
    if (OpenWithTries(index) != 0 || !ReadHeader(&header)) break;
    if (header.state != kUnused) {
      if (header.database_id != setup_.database_id) break;
      if (header.version == formats::kRedoLogVersion) {
        if (header.start_stamp != 0) {
          found(header.start_stamp, header);
          break;
        }
        if (index == open) {
          found(fallback, header);
          break;
        }
      } else if (index == open) {
        break;
      }
    } else if (index == open) {
      found(fallback, header);
      break;
    }
  }
  source_.Close();
  return result;
}

// Returns 1 also when nothing lies above the stamp: file_open_ is then false and ReadNextEntry
// gives an empty span at once. 0 means that the log cannot be read from this stamp.
int32_t CTrelunRedoParse::Init(int64_t stamp) {
  source_.Close();
  file_open_ = false;
  offset_ = 0;
  filled_ = position_ = 0;
  if (setup_.group_count <= 0 || setup_.open_group >= setup_.group_count) {
    TraceText(kInitName, kLogSystemUninitialized);
    return 0;
  }
  // Entries still on their way to the files must arrive before the headers are read, or the log
  // would seem to end too early.
  source_.WaitDrained();
  SettleLastGroup();
  requested_ = stamp;
  bool first_seen = false;
  int32_t index = NextIndex(setup_.open_group, setup_.group_count);
  for (int32_t visits = 0; visits < setup_.group_count; ++visits, index = NextIndex(index, setup_.group_count)) {
    switch (VisitGroup(index, stamp, &first_seen)) {
      case Visit::kPositioned:
        return 1;
      case Visit::kNothing:
        source_.Close();
        return 1;
      case Visit::kFailed:
        source_.Close();
        return 0;
      case Visit::kGoOn:
        break;
    }
  }
  source_.Close();
  return 1;
}

CTrelunRedoParse::Visit CTrelunRedoParse::VisitGroup(int32_t index, int64_t stamp, bool* first_seen) {
  const bool at_open = index == setup_.open_group;
  formats::RedoLogHeader header{};
  if (OpenWithTries(index) != 0) {
    Trace(kInitName, kLogOpenLogfileFailed, index);
    return Visit::kFailed;
  }
  if (!ReadHeader(&header)) return Visit::kFailed;
  if (std::memcmp(header.signature, formats::kRedoLogSignature, sizeof header.signature) != 0) {
    Trace(kInitName, kLogLogfileFlagError, header.signature);
    return Visit::kFailed;
  }
  if (header.state == kUnused) return at_open ? Visit::kNothing : Visit::kGoOn;
  if (header.database_id != setup_.database_id) {
    Trace(kInitName, kLogLogfileDatabaseguidError,
          static_cast<int>(header.database_id), static_cast<int>(setup_.database_id));
    return Visit::kFailed;
  }
  if (header.version != formats::kRedoLogVersion) {
    if (!at_open) return Visit::kGoOn;
    Trace(kInitName, kLogLogfileVersionError, header.version, formats::kRedoLogVersion);
    return Visit::kFailed;
  }
  if (header.start_stamp == 0) return at_open ? Visit::kNothing : Visit::kGoOn;
  if (!*first_seen) {
    *first_seen = true;
    // The stamp names what is applied already: the entries above it are
    // needed, so a stamp just below the oldest group's start is covered.
    const int64_t start = header.start_stamp;
    // Stamp 99 with a start of 100 leaves no gap; with stamp 98 an entry 99 could be missing, so
    // it fails. Stamp 0 skips the test. The difference is taken unsigned because a signed one
    // could overflow.
    if (stamp != 0 && stamp < start && static_cast<uint64_t>(start) - static_cast<uint64_t>(stamp) > 1) {
      Trace(kInitName, kLogGivenTimestampEarlierFirstLogFile,
            static_cast<long long>(stamp), static_cast<long long>(header.start_stamp));
      return Visit::kFailed;
    }
  }
  // Only the last group may be open; an open one in an earlier place breaks the order of the log.
  if ((header.state == kOpen && !at_open) || header.state > kArchived) {
    Trace(kInitName, kLogLogFileStateError, static_cast<int>(setup_.open_group), index, header.sequence);
    return Visit::kFailed;
  }
  if (header.state == kSealed) {
    for (int looks = 0; looks < kArchiverLooks && header.state == kSealed;) {
      source_.WaitDrained();
      source_.Pause(kArchiverPauseMs);
      if (ReadHeader(&header)) ++looks;
    }
  }
  // With an end stamp of 500, a stamp of 500 passes the group over without a scan, while 499
  // searches it. An open group is searched whatever end stamp its header has.
  if (header.state != kOpen && stamp >= header.end_stamp) {
    if (!at_open) return Visit::kGoOn;
    Trace(kInitName, kLogTimestampGivenStillNewerLatestTimestamp,
          static_cast<long long>(stamp), static_cast<long long>(header.start_stamp),
          static_cast<long long>(header.end_stamp));
    return Visit::kNothing;
  }
  return FindAbove(index, header, stamp);
}

// Finds the offset where the group's whole entries end, or -1. An open group is scanned against
// the full group size with the stamp rule on, and its end is wherever the scan stops. Any other
// group is bounded by the size in its header.
int64_t CTrelunRedoParse::ValidEnd(const formats::RedoLogHeader& header) {
  const bool open = header.state == kOpen;
  formats::RedoScanRules rules;
  rules.bound = open ? setup_.group_size : header.size;
  rules.stamp_rule = open;
  rules.start_stamp = header.start_stamp;
  ChunkedReader reader(source_, rules.bound);
  const formats::RedoScanEnd scan = formats::ScanRedoGroup(
      [&reader](int64_t offset, void* buffer, size_t size) { return reader.Read(offset, buffer, size); }, rules);
  if (scan.read_error != 0) return -1;
  if (!open && scan.end != header.size) return -1;  // a sealed group holds whole entries up to its size
  return scan.end;
}

CTrelunRedoParse::Visit CTrelunRedoParse::FindAbove(int32_t index, const formats::RedoLogHeader& header,
                                                    int64_t stamp) {
  // The loop below steps by each entry's length without checking it, so the scan has to come
  // first.
  const int64_t end = ValidEnd(header);
  if (end < 0) {
    Trace(kInitName, kLogExecuteplanFlagError, index, static_cast<int>(formats::kRedoRecordTag));
    return Visit::kFailed;
  }
  ChunkedReader reader(source_, end);
  for (int64_t offset = formats::kRedoLogHeaderSize; offset < end;) {
    uint8_t bytes[kHeadSize];
    if (reader.Read(offset, bytes, sizeof bytes) != 0) return Visit::kFailed;
    const formats::RedoRecordHead head = LoadHead(bytes);
    if (head.stamp > stamp) {
      // The end is fixed here: what is added to an open group later is not part of this reading.
      // The group stays open in the source for Refill.
      offset_ = offset;
      end_ = end;
      group_ = index;
      state_ = header.state;
      file_open_ = true;
      return Visit::kPositioned;
    }
    offset += head.length;
  }
  if (index != setup_.open_group) return Visit::kGoOn;
  // When the last group is no longer open and has no entry above the stamp, only the checkpoint
  // stamp itself is accepted.
  if (header.state != kOpen && stamp != setup_.checkpoint_stamp) {
    Trace(kInitName, kLogNotFound, static_cast<long long>(setup_.checkpoint_stamp), static_cast<long long>(stamp));
    return Visit::kFailed;
  }
  return Visit::kNothing;
}

// False means either that the log has ended or, with read_failed_ set by Fail, that it cannot be
// read on. The position members change only after the new group has passed its checks.
bool CTrelunRedoParse::MoveToNextGroup() {
  if (group_ == setup_.open_group) return false;
  const int32_t index = NextIndex(group_, setup_.group_count);
  formats::RedoLogHeader header{};
  if (OpenWithTries(index) != 0 || !ReadHeader(&header)) return Fail();
  // After a restart the group to be filled next may not be opened yet:
  // the log ends before it.
  if (header.state == kUnused && index == setup_.open_group) return false;
  // Groups fill in turn up to the open one: a later group that is unused,
  // foreign or open out of turn means part of the log is missing.
  if (header.state == kUnused || !formats::RedoLogHeaderUsable(header, setup_.database_id) ||
      (header.state == kOpen && index != setup_.open_group)) {
    return Fail();
  }
  const int64_t end = ValidEnd(header);
  if (end < 0) return Fail();
  group_ = index;
  state_ = header.state;
  end_ = end;
  offset_ = formats::kRedoLogHeaderSize;
  // Drops the bytes of the old group, or they would be parsed as entries of the new one.
  filled_ = position_ = 0;
  return true;
}

bool CTrelunRedoParse::Fail() {
  read_failed_ = true;
  return false;
}

// Loads the buffer from offset_, so an entry cut off at the buffer's end is read again from its
// head. On success the first entry is in the buffer whole.
bool CTrelunRedoParse::Refill() {
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) uint8_t[kRedoReadBufferSize]);
    if (!buffer_) return Fail();
    capacity_ = kRedoReadBufferSize;
  }
  const auto size = static_cast<uint32_t>(std::min<int64_t>(capacity_, end_ - offset_));
  if (size < kHeadSize || source_.Read(offset_, buffer_.get(), size) != 0) return Fail();
  filled_ = size;
  position_ = 0;
  buffer_offset_ = offset_;
  const uint32_t length = LoadHead(buffer_.get()).length;
  if (length <= filled_) return true;
  if (length > end_ - offset_) return Fail();
  // Rounds up to whole grains: one byte over a grain takes two. This time only the one long entry
  // is read; later refills use the full larger buffer.
  const uint32_t grown = (length + kRedoReadBufferGrain - 1) / kRedoReadBufferGrain * kRedoReadBufferGrain;
  std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
  if (!larger) return Fail();
  buffer_ = std::move(larger);
  capacity_ = grown;
  if (source_.Read(offset_, buffer_.get(), length) != 0) return Fail();
  filled_ = length;
  return true;
}

// Gives a span into the buffer, valid until the next call or CloseReading, since either may
// replace the bytes. An empty span closes the source, and later calls stay empty until a new Init;
// read_failed_ tells an error from the end of the log.
std::span<const uint8_t> CTrelunRedoParse::ReadNextEntry() {
  while (file_open_) {
    if (buffer_ && filled_ >= kHeadSize && position_ <= filled_ - kHeadSize) {
      const formats::RedoRecordHead head = LoadHead(buffer_.get() + position_);
      if (head.tag != formats::kRedoRecordTag || head.length < kHeadSize || head.length > end_ - offset_) {
        Fail();  // the group changed under the reader
        break;
      }
      // The head is in the buffer but the body may not be; control then falls through to Refill,
      // which starts at this entry.
      if (head.length <= filled_ - position_) {
        const std::span<const uint8_t> entry(buffer_.get() + position_, head.length);
        position_ += head.length;
        offset_ += head.length;
        return entry;
      }
    }
    if (offset_ >= end_) {
      if (!MoveToNextGroup()) break;
      continue;
    }
    if (!Refill()) break;
  }
  file_open_ = false;
  source_.Close();
  return {};
}

int32_t CTrelunRedoParse::AddControl(std::vector<RedoControlEntry>& control, const RedoControlEntry& entry) {
  try {
    control.push_back(entry);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

// The first list with a match ends the search, as a cancel takes back a single statement.
bool CTrelunRedoParse::Cancel(int64_t stamp, uint16_t number) {
  for (RedoEntryList& list : data_) {
    if (list.RemoveStatement(stamp, number)) return true;
  }
  return false;
}

// Copies what it keeps, so the entry may point into the read buffer. With null lists the entry is
// read only for its effect: cancels and partial rollbacks still reach what the lists already hold.
int32_t CTrelunRedoParse::Sort(std::span<const uint8_t> entry, RedoEntryList* data,
                               std::vector<RedoControlEntry>* control, bool* stop) {
  const formats::RedoRecordHead head = LoadHead(entry.data());
  const int64_t stamp = head.stamp;
  const uint16_t number = head.value12;
  // Counts kept and dropped entries alike, so the numbers give the reading order across the lists
  // but can have gaps.
  const uint64_t sequence = ++sequence_;
  if (head.kind == kRedoKindStatementCancel) {
    if (Cancel(stamp, number)) return kOk;
    try {
      pending_.push_back(RedoPendingCancel{stamp, number});
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return kOk;
  }
  // A rollback to a savepoint does its work here and leaves no control record; number 0 goes on to
  // the control list.
  if (head.kind == kRedoKindRollback && number != 0) {
    for (RedoEntryList& list : data_) list.RemoveFrom(stamp, number);
    return kOk;
  }
  if (IsControlKind(head.kind)) {
    // Comes before the null check, so the stop record ends the load even when it is not kept.
    if (stop_stamp_ != 0 && stamp == stop_stamp_) *stop = true;
    if (control == nullptr) return kOk;
    return AddControl(*control, RedoControlEntry{head.kind, head.sub_kind, number, head.value14, stamp, sequence});
  }
  if (data == nullptr || entry.size() <= static_cast<size_t>(kHeadSize)) return kOk;
  return data->Add(entry, stamp, number, sequence);
}

void CTrelunRedoParse::ApplyPending() {
  // A cancel that finds no entry stays pending: one read by LoadEntries may belong to a statement
  // that only LoadRange brings in.
  std::erase_if(pending_, [this](const RedoPendingCancel& cancel) { return Cancel(cancel.stamp, cancel.number); });
}

void CTrelunRedoParse::CloseReading() {
  file_open_ = false;
  source_.Close();
  buffer_.reset();
  capacity_ = filled_ = position_ = 0;
}

int32_t CTrelunRedoParse::LoadEntries(int64_t stamp) {
  end_stamp_ = stamp;
  read_failed_ = false;
  if (Init(stamp) != 1) return kRedoReadFailed;
  int32_t rc = kOk;
  bool stop = false;
  for (auto entry = ReadNextEntry(); !entry.empty() && rc == kOk && !stop; entry = ReadNextEntry()) {
    // Reading starts at the first entry above the stamp, but lower stamps may follow it. With
    // stamp 100, entries 105, 98 and 110 put 98 into the lists at index 1 and the others into
    // those at index 0.
    const bool newer = LoadHead(entry.data()).stamp >= stamp;
    rc = Sort(entry, &data_[newer ? 0 : 1], &control_[newer ? 0 : 1], &stop);
  }
  return FinishLoad(rc);
}

int32_t CTrelunRedoParse::LoadRange(int64_t stamp) {
  if (stamp >= end_stamp_) return kOk;
  read_failed_ = false;
  if (Init(stamp) != 1) return kRedoReadFailed;
  int32_t rc = kOk;
  bool stop = false;
  for (auto entry = ReadNextEntry(); !entry.empty() && rc == kOk && !stop; entry = ReadNextEntry()) {
    const int64_t entry_stamp = LoadHead(entry.data()).stamp;
    // Stops where LoadEntries began, at the first entry above its stamp, so the two loads do not
    // overlap. After LoadEntries(100), LoadRange(80) keeps stamps 80 to 100 and sorts lower ones
    // with null lists.
    if (entry_stamp > end_stamp_) break;
    const bool kept = entry_stamp >= stamp;
    rc = Sort(entry, kept ? &data_[2] : nullptr, kept ? &control_[2] : nullptr, &stop);
  }
  return FinishLoad(rc);
}

// Runs after a failed Sort too, so buffer and source are given up either way. The code from Sort
// goes before a read failure, and entries loaded so far stay until Close.
int32_t CTrelunRedoParse::FinishLoad(int32_t rc) {
  ApplyPending();
  CloseReading();
  if (rc != kOk) return rc;
  return read_failed_ ? kRedoReadFailed : kOk;
}

// Unlike CloseReading, this also empties the lists and forgets the pending cancels, so spans and
// entries taken from them end here.
void CTrelunRedoParse::Close() {
  CloseReading();
  for (RedoEntryList& list : data_) list.Clear();
  for (auto& list : control_) list.clear();
  pending_.clear();
}

}  // namespace trelun
