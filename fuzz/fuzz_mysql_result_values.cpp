// Stored values going out as a text result set. Input: the session's
// character set (one byte: 0 utf8, 1 gbk, 2 latin1, 3 gb18030, 4 an
// unknown set), the column count (1-4, low bits of one byte), a flag for
// CLIENT_DEPRECATE_EOF, then texts separated by FF FE: the cells, row by
// row; a text starting with 'N' is NULL, 'B' a BLOB, else a VARCHAR.
//
// Invariants:
//  - what went out is whole packets, their sequence numbers counting up
//    from 1 without a gap;
//  - on success the result has the column count, a definition per column,
//    a row packet per row and a closing packet; on failure nothing went out
//    (no row is large enough to be sent early);
//  - text that is not valid in its source never makes the writer read or
//    write outside its buffers (the sanitizers watch).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/record_set_bson.h"
#include "server/protocol/mysql/wire_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace {

using namespace trelun;
using namespace trelun::mysql;

class Rows final : public ResultRowSource {
 public:
  Rows(std::vector<ValueCell> cells, uint32_t columns) : cells_(std::move(cells)), columns_(columns) {}
  int32_t MoveFirst() override {
    next_ = 0;
    return 0;
  }
  int32_t NextRow(const ValueCell** row) override {
    *row = next_ + columns_ <= cells_.size() ? &cells_[next_] : nullptr;
    next_ += columns_;
    return 0;
  }
  uint32_t CellCount() const override { return columns_; }
  bool Hidden(uint32_t) const override { return false; }
  size_t rows() const { return cells_.size() / columns_; }

 private:
  std::vector<ValueCell> cells_;
  uint32_t columns_;
  size_t next_ = 0;
};

class Capture final : public ResultPacketSink {
 public:
  bool SendPackets(std::span<const uint8_t> packets) override {
    bytes.insert(bytes.end(), packets.begin(), packets.end());
    return true;
  }
  std::vector<uint8_t> bytes;
};

constexpr uint8_t kCharsets[] = {33, 28, 8, 248, 99};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  ResultSessionView session;
  session.charset = kCharsets[input.Byte() % sizeof kCharsets];
  const uint32_t columns = 1 + input.Byte() % 4;
  if (input.Flag()) session.capabilities = kClientDeprecateEof;
  std::vector<std::string> texts;
  while (!input.Empty()) texts.emplace_back(input.Part());
  std::vector<ValueCell> cells;
  for (const std::string& text : texts) {
    if (!text.empty() && text[0] == 'N') {
      cells.push_back(NullCell());
    } else {
      const bool blob = !text.empty() && text[0] == 'B';
      cells.push_back(BytesCell(blob ? ValueType::Blob : ValueType::Varchar, text.data(),
                                static_cast<uint32_t>(text.size())));
    }
  }
  cells.resize(cells.size() / columns * columns);
  Rows rows(std::move(cells), columns);
  std::vector<ResultColumn> definitions(columns);
  for (ResultColumn& column : definitions) {
    column.definition.name = texts.empty() ? std::string_view("c") : std::string_view(texts[0]);
  }
  uint8_t sequence = 1;
  Capture sink;
  CRecordSetBson writer(session, &sequence, sink, definitions, kStatusAutocommit);
  const int32_t code = writer.Write(rows, true);

  size_t at = 0;
  size_t packets = 0;
  uint8_t expected = 1;
  while (at < sink.bytes.size()) {
    FUZZ_CHECK(sink.bytes.size() - at >= 4);
    const uint32_t length = Load24(&sink.bytes[at]);
    FUZZ_CHECK(sink.bytes[at + 3] == expected);
    ++expected;
    FUZZ_CHECK(sink.bytes.size() - at - 4 >= length);
    at += 4 + length;
    ++packets;
  }
  FUZZ_CHECK(sequence == expected);
  if (code != 0) {
    FUZZ_CHECK(sink.bytes.empty());
    return 0;
  }
  const size_t eofs = session.capabilities == kClientDeprecateEof ? 1 : 2;
  FUZZ_CHECK(packets == 1 + columns + eofs + rows.rows());
  return 0;
}
