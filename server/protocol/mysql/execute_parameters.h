#pragma once
// The parameter block of COM_STMT_EXECUTE (the bytes behind the iteration
// count): a NULL bitmap of (count + 7) / 8 bytes, the new-parameters-bound
// flag, with the flag set two type bytes per parameter (the MySQL type,
// then 0x80 for unsigned), and the values of the parameters that are not
// NULL, back to back in their binary forms. Every byte is untrusted: a read
// past the block, a type this server does not know, a length byte of 251
// or a temporal value of a length MySQL does not send fails with
// kIncorrectExecuteArguments and decodes nothing further.
//
// Values become cells: integers INT, BIGINT (an unsigned value above the
// signed range: BIGINT when it fits, else DECIMAL), FLOAT and DOUBLE
// DOUBLE, DECIMAL text DECIMAL, text kinds VARCHAR, blob kinds BLOB, DATE
// DATE, DATETIME and TIMESTAMP DATETIME, TIME TIME. Two-digit years of a
// binary date read as 2000-2069 (0-69) and 1970-1999 (70-99). A LONG_BLOB
// takes the statement's long data of the parameter (NULL without any).
// A parameter that has long data takes it whatever its type and has no
// bytes in the block; long data beyond the packet limit fails with
// kPacketTooLarge.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "platform/charset.h"

namespace trelun::mysql {

// The 2-byte type of a parameter as the client sent it.
struct ParameterType {
  uint8_t type = 0;
  uint8_t flags = 0;  // 0x80: unsigned
};
inline constexpr uint8_t kParameterUnsigned = 0x80;

// The long data a statement collected for one parameter.
struct ParameterLongData {
  bool present = false;
  // More bytes came than a packet may hold: the execution is refused.
  bool too_long = false;
  std::string bytes;
};

class ExecuteParameters {
 public:
  // Decodes `block` for `count` parameters. `types` holds the types of
  // the last execution that sent them (empty before the first) and takes
  // the new ones; `long_data` has one entry per parameter or is empty.
  // The cells refer into this object and into `long_data`, which must
  // stay unchanged while they are used.
  // `from`: the client's character set when its text must be converted
  // to UTF-8 (null: text is taken as it is); a text it cannot convert
  // fails with kCharsetConversionFailed.
  [[nodiscard]] int32_t Decode(std::span<const uint8_t> block, uint16_t count, std::vector<ParameterType>& types,
                               std::span<const ParameterLongData> long_data,
                               const platform::Charset* from = nullptr);

  std::span<const ValueCell> cells() const { return cells_; }

  // An object kept for a statement's executions keeps its room for the
  // next (most executions send alike); room past kKeptRoom, left by a rare
  // large execution, is given back.
  static constexpr size_t kKeptRoom = 64 * 1024;
  void GiveBackLargeRoom();

 private:
  [[nodiscard]] int32_t DecodeValue(ParameterType type, const ParameterLongData* long_data, ValueCell& out);
  [[nodiscard]] int32_t ReadTemporal(uint8_t type, ValueCell& out);
  [[nodiscard]] int32_t ReadTime(ValueCell& out);
  // A length-encoded byte string of the block.
  [[nodiscard]] bool ReadLengthEncoded(std::string_view* out);
  [[nodiscard]] bool Read(void* out, size_t n);
  // Text with a NUL behind it, kept for the cells.
  const char* KeepText(std::string_view text);
  // Client text in UTF-8, kept for the cells; null when it does not convert.
  const char* KeepClientText(std::string_view text, uint32_t* length);

  std::span<const uint8_t> block_;
  size_t at_ = 0;
  std::vector<ValueCell> cells_;
  std::string texts_;
  const platform::Charset* from_ = nullptr;
  std::string converted_;
};

}  // namespace trelun::mysql
