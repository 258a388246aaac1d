#pragma once
// The system file a new instance starts with (the image the configuration
// tool writes, kept compressed beside its tests), records added to it by
// the format's own writers, and a dictionary to load it into.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/log/trace.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_walk.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/load_context.h"

namespace trelun::testing {

inline constexpr int64_t kTestStamp = 0x1234500;

// The log codes a test provokes.
class CapturedCodes final : public TraceRing {
 public:
  CapturedCodes() { InstallTraceRing(this); }
  ~CapturedCodes() override { InstallTraceRing(nullptr); }
  bool Accepts(int32_t) const override { return true; }
  void Write(const char*, uint32_t, int32_t, MessageCode code, const char* text) override {
    codes.push_back(code);
    texts.emplace_back(text);
  }
  bool Saw(MessageCode code) const {
    for (MessageCode seen : codes) {
      if (seen == code) return true;
    }
    return false;
  }
  // Everything logged, for a failure message.
  std::string All() const {
    std::string all;
    for (const std::string& text : texts) all += text + "\n";
    return all;
  }
  std::vector<MessageCode> codes;
  std::vector<std::string> texts;
};

inline std::vector<uint8_t> NewSystemFileBytes() {
  std::ifstream in(TRELUN_NEW_SYSTEM_FILE, std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> bytes(4 * 1024 * 1024);
  uLongf length = bytes.size();
  EXPECT_EQ(uncompress(bytes.data(), &length, reinterpret_cast<const Bytef*>(packed.data()), packed.size()), Z_OK);
  EXPECT_EQ(length, bytes.size());
  return bytes;
}

template <typename T>
std::span<const uint8_t> BytesOf(const T& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

// Where a record went.
struct Placed {
  uint8_t* block = nullptr;
  AddedRecord record;
  uint8_t* fixed() const { return block + record.offset; }
  // The data of its (first) piece.
  uint8_t* data() const {
    return block + LoadUnaligned<int32_t>(fixed(), 8) + static_cast<int32_t>(sizeof(RecordPieceHead));
  }
};

// An upgrade transaction that counts its starts and keeps how each ended.
class FakeUpgrade final : public UpgradeTransaction {
 public:
  int32_t Start(int64_t* stamp) override {
    ++starts;
    *stamp = kStamp;
    return kOk;
  }
  void End(bool committed) override { ends.push_back(committed); }
  // Later than every stamp of the new file, as a new transaction is.
  static constexpr int64_t kStamp = 0x4000000000000000;
  int starts = 0;
  std::vector<bool> ends;
};

class LoadStand {
 public:
  LoadStand() : bytes(NewSystemFileBytes()) {}
  ~LoadStand() {
    dictionary.ClearDictionary();
    DrainRetired();
  }

  SystemFileImage image() { return SystemFileImage(bytes.data(), bytes.size()); }

  Placed Add(OBJECTID kind, std::span<const uint8_t> fixed, std::span<const uint8_t> variable) {
    Placed placed;
    const RecordKind& layout = RecordKindOf(kind);
    const int32_t need = SystemWriteSize(layout.record_size, static_cast<int32_t>(variable.size()),
                                         layout.slot || !variable.empty());
    SystemBlockRef block;
    EXPECT_EQ(AllocateSystemBlock(image(), kind, need, kTestStamp, &block), kOk);
    placed.block = block.data;
    EXPECT_EQ(AddSystemRecord(image(), block.data, fixed, variable, kTestStamp, &placed.record), kOk);
    return placed;
  }
  // A record of a slot kind: its data in one piece.
  Placed AddData(OBJECTID kind, std::span<const uint8_t> data) {
    VariableRecordSlot slot{};
    return Add(kind, BytesOf(slot), data);
  }
  Placed AddDatabase(const char* name, uint8_t number) {
    DatabaseRecord record{};
    std::memcpy(record.name, name, std::strlen(name));
    record.number = number;
    record.charset = 33;
    record.collation = 33;
    return Add(system_kind::kDatabases, BytesOf(record), {});
  }
  void SetParameter(int32_t n, int32_t value) { EXPECT_EQ(WriteSystemParameter(image(), n, value, kTestStamp), kOk); }

  int32_t Load(UpgradeTransaction* upgrade = nullptr) {
    EXPECT_EQ(block_map.Init(64), kOk);
    return dictionary.LoadDictionary(image(), &block_map, upgrade);
  }

  std::vector<uint8_t> bytes;
  CDictionaryManage dictionary;
  CMapSimple block_map;
};

}  // namespace trelun::testing
