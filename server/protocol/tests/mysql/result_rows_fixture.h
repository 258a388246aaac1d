#pragma once
// Result sets encoded into a capture: rows of cells as a container would
// hand them, and the packets read back one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/protocol/mysql/record_set_bson.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql::testing {

// Rows of cells; `hidden` marks cells of hidden select items.
class CellRows final : public ResultRowSource {
 public:
  explicit CellRows(uint32_t cells) : cells_(cells), hidden_(cells, false) {}
  void Add(std::vector<ValueCell> row) { rows_.push_back(std::move(row)); }
  void Hide(uint32_t cell) { hidden_[cell] = true; }
  void Clear() { rows_.clear(); }

  int32_t MoveFirst() override {
    next_ = 0;
    return 0;
  }
  int32_t NextRow(const ValueCell** row) override {
    *row = next_ < rows_.size() ? rows_[next_++].data() : nullptr;
    return 0;
  }
  uint32_t CellCount() const override { return cells_; }
  bool Hidden(uint32_t cell) const override { return hidden_[cell]; }

 private:
  uint32_t cells_;
  std::vector<bool> hidden_;
  std::vector<std::vector<ValueCell>> rows_;
  size_t next_ = 0;
};

// Every byte sent, and each send's size; a send can be made to fail.
class CaptureSink final : public ResultPacketSink {
 public:
  bool SendPackets(std::span<const uint8_t> packets) override {
    if (fail) return false;
    sends.push_back(packets.size());
    bytes.insert(bytes.end(), packets.begin(), packets.end());
    return true;
  }
  std::vector<uint8_t> bytes;
  std::vector<size_t> sends;
  bool fail = false;
};

struct Packet {
  uint8_t sequence;
  std::vector<uint8_t> payload;
};

// The packets of a byte stream; fails the test on a cut packet.
inline std::vector<Packet> Packets(const std::vector<uint8_t>& bytes) {
  std::vector<Packet> packets;
  size_t at = 0;
  while (at < bytes.size()) {
    EXPECT_GE(bytes.size() - at, 4u);
    if (bytes.size() - at < 4) break;
    const uint32_t length = Load24(&bytes[at]);
    EXPECT_GE(bytes.size() - at - 4, length);
    if (bytes.size() - at - 4 < length) break;
    packets.push_back({bytes[at + 3], {bytes.begin() + static_cast<ptrdiff_t>(at + 4),
                                       bytes.begin() + static_cast<ptrdiff_t>(at + 4 + length)}});
    at += 4 + length;
  }
  return packets;
}

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// The cell refers to the text, which must outlive it.
inline ValueCell TextCell(std::string_view text) {
  return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace trelun::mysql::testing
