#pragma once
// Redo group files held in memory, built entry by entry, and a group source
// that reads them: the reader's tests and fuzz target use it in place of
// the files the persistence service writes.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/redo_log_header.h"
#include "formats/redo_record.h"
#include "server/storage/transaction/redo_group_source.h"
#include "server/storage/transaction/redo_parse.h"

namespace trelun::testing {

inline constexpr uint16_t kRedoTestDatabase = 7;

// One group file: the header, then the entries appended, then zeros up to
// `size` (0: no padding).
struct RedoGroupImage {
  std::vector<uint8_t> bytes;
  size_t data_size = 0;  // header and entries, without the padding

  static RedoGroupImage Make(formats::RedoGroupState state, int64_t start_stamp, uint16_t database = kRedoTestDatabase) {
    RedoGroupImage image;
    formats::RedoLogHeader header = formats::FreshRedoLogHeader(database, 0);
    header.state = static_cast<uint8_t>(state);
    header.start_stamp = start_stamp;
    header.sequence = 1;
    image.bytes.resize(sizeof header);
    image.data_size = sizeof header;
    std::memcpy(image.bytes.data(), &header, sizeof header);
    return image;
  }
  formats::RedoLogHeader header() const {
    formats::RedoLogHeader header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
  }
  void set_header(const formats::RedoLogHeader& header) { std::memcpy(bytes.data(), &header, sizeof header); }

  // A statement record of `payload` bytes between head and end tag.
  RedoGroupImage& Data(int64_t stamp, uint16_t number, uint32_t payload = 16, uint8_t kind = 1) {
    const uint32_t length = sizeof(formats::RedoRecordHead) + payload + formats::kRedoEndTagSize;
    formats::RedoRecordHead head{length, formats::kRedoRecordTag, kind, 0, 0, 0, number, 0, stamp};
    Append(&head, sizeof head);
    bytes.resize(data_size + payload, static_cast<uint8_t>(number));
    data_size += payload;
    const uint32_t end_tag = formats::kRedoEndTag;
    Append(&end_tag, sizeof end_tag);
    return *this;
  }
  RedoGroupImage& Control(uint8_t kind, int64_t stamp, uint16_t number = 0, uint8_t sub_kind = 0) {
    formats::RedoRecordHead head{formats::kRedoControlRecordSize, formats::kRedoRecordTag, kind, 0, sub_kind, 0,
                                 number, 0, stamp};
    Append(&head, sizeof head);
    return *this;
  }
  // TRUNCATE's table mark for the table `object_id`.
  RedoGroupImage& Emptied(int32_t object_id, int64_t stamp) {
    formats::RedoRecordHead head{formats::kRedoControlRecordSize, formats::kRedoRecordTag, formats::kRedoKindTableMark,
                                 0, formats::kRedoTableEmptied, 0, formats::TableMarkLow(object_id),
                                 formats::TableMarkHigh(object_id), stamp};
    Append(&head, sizeof head);
    return *this;
  }
  // Seals the group: size and end stamp as the writer leaves them.
  RedoGroupImage& Seal(int64_t end_stamp, formats::RedoGroupState state = formats::RedoGroupState::kArchived) {
    formats::RedoLogHeader h = header();
    h.state = static_cast<uint8_t>(state);
    bytes.resize(data_size);
    h.size = static_cast<int32_t>(data_size);
    h.end_stamp = end_stamp;
    set_header(h);
    return *this;
  }
  // Writes the image as group `index` of a redo folder (ending in '/').
  void WriteGroupFile(const std::string& folder, int index) const {
    std::ofstream out(folder + "Redo" + std::to_string(index) + ".log", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  RedoGroupImage& PadTo(size_t size) {
    if (bytes.size() < size) bytes.resize(size, 0);
    return *this;
  }

 private:
  void Append(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.resize(data_size);
    bytes.insert(bytes.end(), p, p + size);
    data_size += size;
  }
};

// The reader's view of a test instance: three groups of `group_size`.
inline RedoReadSetup ThreeGroupSetup(int32_t group_size, uint8_t open_group = 0, int64_t checkpoint = 0) {
  RedoReadSetup setup;
  setup.group_count = 3;
  setup.group_size = group_size;
  setup.database_id = kRedoTestDatabase;
  setup.open_group = open_group;
  setup.checkpoint_stamp = checkpoint;
  return setup;
}

class MemoryRedoSource final : public RedoGroupSource {
 public:
  std::vector<RedoGroupImage> groups;
  int opens = 0;
  int drains = 0;
  int32_t missing = -1;  // a group whose file cannot be opened
  int pauses = 0;
  std::function<void()> on_pause;  // runs at each pause (a writer or an archiver at work)

  int Open(int32_t index) override {
    ++opens;
    open_ = index >= 0 && index != missing && static_cast<size_t>(index) < groups.size() ? index : -1;
    return open_ < 0 ? ENOENT : 0;
  }
  int Read(int64_t offset, void* buffer, size_t size) override {
    if (open_ < 0) return EBADF;
    const std::vector<uint8_t>& file = groups[static_cast<size_t>(open_)].bytes;
    if (offset < 0 || static_cast<uint64_t>(offset) + size > file.size()) return ENODATA;
    std::memcpy(buffer, file.data() + offset, size);
    return 0;
  }
  void Close() override { open_ = -1; }
  void WaitDrained() override { ++drains; }
  void Pause(uint32_t) override {
    ++pauses;
    if (on_pause) on_pause();
  }

 private:
  int32_t open_ = -1;
};

}  // namespace trelun::testing
