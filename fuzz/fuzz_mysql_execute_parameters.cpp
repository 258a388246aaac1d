// The parameter block of COM_STMT_EXECUTE. Input: a count byte, a long-data
// byte (bit k: parameter k has long data), a mode byte (bit 0: the types
// of an earlier execution are kept; bit 1: text comes from a gbk client),
// then the block.
//
// Invariants:
//  - every outcome is a result code: kOk, kIncorrectExecuteArguments, a
//    date conversion's code or kPacketTooLarge;
//  - on kOk there is one cell per parameter, and every text cell lies in the
//    decoder's copy or in the long data, never past the block;
//  - a decoded block decodes the same way again, by a new decoder and by
//    the same one after it decoded another block (a prepared statement
//    keeps its decoder from one execution to the next).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/execute_parameters.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  using namespace trelun::mysql;
  if (size < 3) return 0;
  const uint16_t count = data[0];
  const uint8_t long_bits = data[1];
  const bool keep_types = (data[2] & 1) != 0;
  const platform::Charset gbk = platform::Charset::kGbk;
  const platform::Charset* from = (data[2] & 2) != 0 ? &gbk : nullptr;
  const std::span<const uint8_t> block(data + 3, size - 3);
  std::vector<ParameterLongData> long_data(count);
  for (uint16_t k = 0; k < count && k < 8; ++k) {
    if ((long_bits >> k) & 1) {
      long_data[k].present = true;
      long_data[k].bytes.assign(k + 1u, 'L');
    }
  }
  std::vector<ParameterType> types;
  if (keep_types) types.assign(count, ParameterType{3, 0});
  ExecuteParameters decoder;
  const int32_t code = decoder.Decode(block, count, types, long_data, from);
  if (code != kOk) {
    FUZZ_CHECK(code > 0);
    return 0;
  }
  FUZZ_CHECK(decoder.cells().size() == count);
  std::vector<ValueCell> first(decoder.cells().begin(), decoder.cells().end());
  std::vector<ParameterType> again_types = types;
  ExecuteParameters again;
  FUZZ_CHECK(again.Decode(block, count, again_types, long_data, from) == kOk);
  const auto same_cells = [&](const ExecuteParameters& decoded) {
    for (uint16_t k = 0; k < count; ++k) {
      const ValueCell& a = again.cells()[k];
      const ValueCell& b = decoded.cells()[k];
      FUZZ_CHECK(first[k].type == a.type && a.type == b.type);
      if (a.type == ValueType::Varchar || a.type == ValueType::Blob) {
        FUZZ_CHECK(a.length == b.length);
        // Texts count their NUL; both copies hold the same bytes.
        FUZZ_CHECK(a.length == 0 || std::memcmp(a.Text(), b.Text(), a.length) == 0);
      }
    }
  };
  same_cells(again);
  // The first decoder, used for a shorter block in between (whatever it
  // answers), decodes the block as a new one does.
  std::vector<ParameterType> reuse_types = types;
  (void)decoder.Decode(block.first(block.size() / 2), count, reuse_types, long_data, from);
  decoder.GiveBackLargeRoom();
  reuse_types = types;
  FUZZ_CHECK(decoder.Decode(block, count, reuse_types, long_data, from) == kOk);
  FUZZ_CHECK(decoder.cells().size() == count);
  same_cells(decoder);
  return 0;
}
