#include "server/protocol/mysql/protocol_bson.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/dates/date_text.h"
#include "core/values/conversions/double_text.h"
#include "core/values/conversions/member_text.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/decimal/decimal_text.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "core/text/utf8_cut.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

constexpr uint8_t kNullValue = 0xFB;
constexpr uint8_t kEofMarker = 0xFE;
constexpr uint8_t kFixedFieldsLength = 0x0C;

// A name as the definitions carry it: up to its first NUL, at most 255
// bytes, never a character cut in two.
std::string_view DefinitionName(std::string_view name) {
  const size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  return name.substr(0, WholeCharacterPrefix(name, CProtocolBson::kMaxNameBytes));
}

std::string_view TrimTrailingNuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

}  // namespace

CProtocolBson::CProtocolBson(const ResultSessionView& session, uint8_t* sequence, ResultPacketBuffer* shared)
    : session_(session), output_(shared != nullptr ? *shared : own_output_) {
  output_.Bind(sequence);
  encoder_.Bind(session.charset);
}

bool CProtocolBson::deprecate_eof() const { return (session_.capabilities & kClientDeprecateEof) != 0; }

void CProtocolBson::ExpressionFields(ValueType type, ColumnDefinition* out) const {
  ExpressionFieldsFor(session_, type, out);
}

void CProtocolBson::StoredColumnFields(const StoredColumnShape& shape, bool field_list,
                                       ColumnDefinition* out) const {
  StoredColumnFieldsFor(session_, shape, field_list, out);
}

int32_t CProtocolBson::WriteColumnCount(uint64_t count) {
  if (output_.BeginPacket() != kOk || output_.AppendLengthEncoded(count) != kOk) return kOutOfMemory;
  output_.EndPacket();
  return kOk;
}

int32_t CProtocolBson::WriteName(std::string_view name) {
  return output_.AppendString(encoder_.EncodeName(DefinitionName(name)));
}

int32_t CProtocolBson::WriteColumnDefinition(const ColumnDefinition& column) {
  uint8_t fixed[13];
  fixed[0] = kFixedFieldsLength;
  Store16(fixed + 1, column.charset);
  Store32(fixed + 3, column.length);
  fixed[7] = column.type;
  Store16(fixed + 8, column.flags);
  fixed[10] = column.decimals;
  fixed[11] = fixed[12] = 0;
  if (output_.BeginPacket() != kOk || output_.AppendString("def") != kOk || WriteName(column.schema) != kOk ||
      WriteName(column.table) != kOk || WriteName(column.org_table) != kOk || WriteName(column.name) != kOk ||
      WriteName(column.org_name) != kOk || output_.Append(fixed, sizeof fixed) != kOk) {
    return kOutOfMemory;
  }
  output_.EndPacket();
  return kOk;
}

int32_t CProtocolBson::WriteEof(uint16_t warnings, uint16_t status, bool closing) {
  uint8_t payload[7] = {kEofMarker};
  size_t length = 5;
  if (closing && deprecate_eof()) {
    // The OK that ends a result for such a client: no affected rows, no
    // insert id, then status and warnings.
    Store16(payload + 3, status);
    Store16(payload + 5, warnings);
    length = 7;
  } else {
    Store16(payload + 1, warnings);
    Store16(payload + 3, status);
  }
  if (output_.BeginPacket() != kOk || output_.Append(payload, length) != kOk) return kOutOfMemory;
  output_.EndPacket();
  return kOk;
}

int32_t CProtocolBson::WriteBytesValue(std::string_view bytes) {
  if (bytes.size() <= kLongValueBytes) return output_.AppendString(bytes);
  // Long values always take the 8-byte length form.
  uint8_t prefix[9] = {0xFE};
  const uint64_t length = bytes.size();
  for (int i = 0; i < 8; ++i) prefix[1 + i] = static_cast<uint8_t>(length >> (8 * i));
  if (output_.Append(prefix, sizeof prefix) != kOk) return kOutOfMemory;
  return output_.Append(bytes.data(), bytes.size());
}

int32_t CProtocolBson::WriteStringValue(std::string_view utf8) {
  std::string_view text;
  const int32_t code = encoder_.Encode(TrimTrailingNuls(utf8), &text);
  if (code != kOk) return code;
  return WriteBytesValue(text);
}

int32_t CProtocolBson::WriteNumberText(const ValueCell& cell) {
  // Written straight into the packet where there is room, else by a copy.
  char* place = output_.BeginShortString(kDoubleTextMax + 1);
  char local[kDoubleTextMax + 2];
  char* text = place != nullptr ? place : local;
  char* const end = text + kDoubleTextMax + 1;
  size_t length = 0;
  switch (cell.type) {
    case ValueType::Int:
      length = static_cast<size_t>(
          (cell.sign != 0 ? std::to_chars(text, end, static_cast<uint32_t>(cell.Int())) : std::to_chars(text, end, cell.Int()))
              .ptr -
          text);
      break;
    case ValueType::Bigint:
      length = static_cast<size_t>((cell.sign != 0 ? std::to_chars(text, end, static_cast<uint64_t>(cell.Bigint()))
                                                   : std::to_chars(text, end, cell.Bigint()))
                                       .ptr -
                                   text);
      break;
    default:  // DOUBLE
      length = static_cast<size_t>(WriteDoubleText(cell.Double(), text));
      break;
  }
  if (place == nullptr) return output_.AppendString(std::string_view(local, length));
  output_.EndShortString(length);
  return kOk;
}

int32_t CProtocolBson::WriteMemberText(const ValueCell& cell) {
  if (cell.owner == kEnumMark) return WriteStringValue(EnumMemberText(cell));
  char local[kValueTextSize];
  const size_t size = SetMemberTextSize(cell);
  char* text = local;
  if (size > sizeof local) {
    if (size > member_text_size_) {
      member_text_.reset(new (std::nothrow) char[size]);
      member_text_size_ = member_text_ == nullptr ? 0 : size;
      if (member_text_ == nullptr) return kOutOfMemory;
    }
    text = member_text_.get();
  }
  WriteSetMemberText(cell, text);
  return WriteStringValue(std::string_view(text, size));
}

int32_t CProtocolBson::WriteColumnText(uint8_t wire_type, const ValueCell& cell) {
  if (wire_type == kTypeYear && cell.type == ValueType::Int && cell.Int() >= 0 && cell.Int() < 1000) {
    char text[8];
    const int length = std::snprintf(text, sizeof text, "%04d", static_cast<int>(cell.Int()));
    return WriteStringValue(std::string_view(text, static_cast<size_t>(length)));
  }
  return WriteTextValue(cell);
}

int32_t CProtocolBson::WriteTextValue(const ValueCell& cell) {
  char text[kDecimalTextSize + 1];
  int length = 0;
  switch (cell.type) {
    case ValueType::Int:
    case ValueType::Bigint:
      if (IsMemberValue(cell)) return WriteMemberText(cell);
      return WriteNumberText(cell);
    case ValueType::Double:
      return WriteNumberText(cell);
    case ValueType::DateTime:
      length = DateTimeToText(cell.Double(), text, cell.scale > 0 ? cell.scale : 0);
      break;
    case ValueType::Time: {
      TimeParts time;
      std::memcpy(&time, cell.payload, sizeof time);
      length = TimeToText(time, text);
      break;
    }
    case ValueType::Date: {
      DateParts date;
      std::memcpy(&date, cell.payload, sizeof date);
      if (date.year > 9999) date.year = 9999;
      length = DateToText(date, text);
      break;
    }
    case ValueType::Decimal:
      if (cell.LimbCount() == 0) return output_.AppendByte(kNullValue);
      length = DecimalToText(cell, text);
      break;
    case ValueType::Varchar:
    case ValueType::HexLiteral:
      return WriteStringValue(std::string_view(cell.Text(), cell.Text() == nullptr ? 0 : cell.length));
    case ValueType::Blob:
      return WriteBytesValue(std::string_view(cell.Text(), cell.Text() == nullptr ? 0 : cell.length));
    default:
      return output_.AppendByte(kNullValue);
  }
  return output_.AppendString(std::string_view(text, static_cast<size_t>(length)));
}

}  // namespace trelun::mysql
