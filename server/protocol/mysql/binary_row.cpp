/*
 * Encodes a row of cells in two passes over the columns: first the NULL bitmap, then the values.
 * WriteValue picks a writer by the announced wire type, and that writer converts the cell when its
 * own type differs. SentAsNull decides both the bitmap bit and whether a value follows, so the
 * passes agree as long as the row does not change between them. The first failing append ends the
 * row and its code is returned; bytes appended before it are not taken back.
 */
#include "server/protocol/mysql/binary_row.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun::mysql {
namespace {

// Bitmap bytes written from the stack; wider rows are written in pieces.
constexpr size_t kBitmapChunk = 64;

bool IsText(const ValueCell& cell) {
  return cell.type == ValueType::Varchar || cell.type == ValueType::HexLiteral || cell.type == ValueType::Blob;
}

// A text value read as a number, as arithmetic reads it.
ValueCell NumberOfText(const ValueCell& cell) {
  // Null text is read as empty. Text that does not parse, or parses to a decimal without limbs,
  // counts as the integer 0, so a number is written in every case.
  ValueCell number{};
  const std::string_view text(cell.Text() == nullptr ? "" : cell.Text(), cell.Text() == nullptr ? 0 : cell.length);
  if (DecimalFromText(text, number) != kOk || number.LimbCount() == 0) return IntCell(0);
  return number;
}

template <typename T>
int32_t AppendLittle(ResultPacketBuffer& out, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof value);  // the build targets little-endian hosts only
  return out.Append(bytes, sizeof bytes);
}

int32_t WriteInteger(ResultPacketBuffer& out, uint8_t wire_type, const ValueCell& cell) {
  const ValueCell value = IsText(cell) ? NumberOfText(cell) : cell;
  // A nonzero sign on an Int marks it unsigned here: the bits FFFFFFFF widen to 4294967295, where
  // a signed reading would give -1.
  const int64_t number = value.type == ValueType::Int && value.sign != 0 ? int64_t{static_cast<uint32_t>(value.Int())}
                                                                          : ValueToBigint(value);
  // The casts keep the low bytes, which serves signed and unsigned columns alike: -1 as a SHORT
  // goes out as FF FF.
  switch (wire_type) {
    case kTypeTiny: return AppendLittle(out, static_cast<uint8_t>(number));
    case kTypeShort: return AppendLittle(out, static_cast<uint16_t>(number));
    case kTypeLong: return AppendLittle(out, static_cast<uint32_t>(number));
    default: return AppendLittle(out, static_cast<uint64_t>(number));
  }
}

int32_t WriteDouble(ResultPacketBuffer& out, const ValueCell& cell) {
  const ValueCell value = IsText(cell) ? NumberOfText(cell) : cell;
  // Unsigned Int and Bigint cells are widened from their unsigned form first; a Bigint with all
  // bits set would otherwise become -1.0 instead of about 1.8e19.
  const double number = value.type == ValueType::Int && value.sign != 0 ? static_cast<double>(static_cast<uint32_t>(value.Int()))
                        : value.type == ValueType::Bigint && value.sign != 0
                            ? static_cast<double>(static_cast<uint64_t>(value.Bigint()))
                            : ValueToDouble(value);
  return AppendLittle(out, number);
}

// The value as the column's temporal type (a conversion that fails gives
// the zero value).
ValueCell AsType(const ValueCell& cell, ValueType target) {
  if (cell.type == target) return cell;
  ValueCell converted{};
  if (ConvertOperand(cell, target, converted, false) != kOk || converted.type != target) {
    // The half-made result is dropped here, so a buffer it owns must be released first.
    if (converted.OwnsBuffer()) converted.ReleaseBuffer();
    // The None type fails the caller's type check, and the caller then sends a single length byte
    // 0. The bitmap has already announced a value for this column, so something must be written.
    return TypeOnlyCell(ValueType::None);
  }
  return converted;
}

int32_t WriteDate(ResultPacketBuffer& out, const ValueCell& cell) {
  DateParts date{};
  if (cell.type == ValueType::DateTime) {
    int32_t y = 0, m = 0, d = 0;
    (void)DecodeDate(cell.Double(), &y, &m, &d);  // clamps; always kOk
    date = DateParts{static_cast<uint8_t>(d), static_cast<uint8_t>(m), static_cast<int16_t>(y)};
  } else {
    const ValueCell value = AsType(cell, ValueType::Date);
    if (value.type != ValueType::Date) return out.AppendByte(0);
    std::memcpy(&date, value.payload, sizeof date);
  }
  // The leading 4 is the length of what follows, and the year goes low byte first: 2024-03-15
  // becomes 04 E8 07 03 0F.
  const uint8_t bytes[5] = {4, static_cast<uint8_t>(date.year & 0xFF), static_cast<uint8_t>((date.year >> 8) & 0xFF),
                            date.month, date.day};
  return out.Append(bytes, sizeof bytes);
}

int32_t WriteDateTime(ResultPacketBuffer& out, const ValueCell& cell) {
  int32_t y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
  // A Date cell is copied field by field without a conversion; its time fields stay 0, so it takes
  // the 7-byte form.
  if (cell.type == ValueType::Date) {
    DateParts date;
    std::memcpy(&date, cell.payload, sizeof date);
    y = date.year;
    m = date.month;
    d = date.day;
  } else {
    const ValueCell value = AsType(cell, ValueType::DateTime);
    if (value.type != ValueType::DateTime) return out.AppendByte(0);
    (void)DecodeDateTime(value.Double(), &y, &m, &d, &h, &mi, &s, &us);  // out of range: clamped fields
  }
  uint8_t bytes[12] = {static_cast<uint8_t>(us != 0 ? 11 : 7),
                       static_cast<uint8_t>(y & 0xFF),
                       static_cast<uint8_t>((y >> 8) & 0xFF),
                       static_cast<uint8_t>(m),
                       static_cast<uint8_t>(d),
                       static_cast<uint8_t>(h),
                       static_cast<uint8_t>(mi),
                       static_cast<uint8_t>(s)};
  const auto micro = static_cast<uint32_t>(us);
  std::memcpy(bytes + 8, &micro, sizeof micro);
  // The microseconds are always placed in the array, but the length byte decides whether they
  // leave: 7 sends 8 bytes in all, 11 sends 12.
  return out.Append(bytes, static_cast<size_t>(bytes[0]) + 1);
}

int32_t WriteTime(ResultPacketBuffer& out, const ValueCell& cell) {
  const ValueCell value = AsType(cell, ValueType::Time);
  if (value.type != ValueType::Time) return out.AppendByte(0);
  TimeParts time;
  std::memcpy(&time, value.payload, sizeof time);
  // 0x80 in the day count marks a negative span under one day.
  const bool under_a_day_negative = static_cast<uint8_t>(time.days) == 0x80;
  // The sign travels in its own byte and the day count as a magnitude: -2 days gives sign 1 and
  // days 2, while the 0x80 marker gives sign 1 and days 0.
  const bool negative = time.days < 0;
  const uint32_t days = under_a_day_negative ? 0 : static_cast<uint32_t>(negative ? -time.days : time.days);
  // Length byte, sign, four bytes of days, then hour, minute and second; days are not folded into
  // the hours.
  uint8_t bytes[9] = {8, static_cast<uint8_t>(negative ? 1 : 0)};
  std::memcpy(bytes + 2, &days, sizeof days);
  bytes[6] = time.hour;
  bytes[7] = time.minute;
  bytes[8] = time.second;
  return out.Append(bytes, sizeof bytes);
}

int32_t WriteValue(CProtocolBson& writer, uint8_t wire_type, const ValueCell& cell) {
  ResultPacketBuffer& out = writer.output();
  switch (wire_type) {
    case kTypeTiny:
    case kTypeShort:
    case kTypeLong:
    case kTypeLongLong: return WriteInteger(out, wire_type, cell);
    case kTypeYear: return WriteInteger(out, kTypeShort, cell);  // two bytes, as a SMALLINT
    case kTypeDouble: return WriteDouble(out, cell);
    case kTypeDate: return WriteDate(out, cell);
    case kTypeDateTime: return WriteDateTime(out, cell);
    case kTypeTime: return WriteTime(out, cell);
    default: return writer.WriteTextValue(cell);
  }
}

}  // namespace

// A decimal without limbs counts as NULL, as does every type not listed, so WriteValue is never
// reached from WriteBinaryRow with such a cell.
bool SentAsNull(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::Varchar:
    case ValueType::HexLiteral:
    case ValueType::Blob: return false;
    case ValueType::Decimal: return cell.LimbCount() == 0;
    default: return true;
  }
}

int32_t WriteBinaryRow(CProtocolBson& writer, const uint8_t* wire_types, const ValueCell* row, const uint32_t* cells,
                       size_t count) {
  ResultPacketBuffer& out = writer.output();
  int32_t code = out.AppendByte(0x00);
  // The two reserved bits can cost a byte: 6 columns fit in 1 byte, 7 need 2.
  const size_t bitmap_bytes = BinaryNullBitmapBytes(count);
  for (size_t first = 0; first < bitmap_bytes && code == kOk; first += kBitmapChunk) {
    uint8_t bitmap[kBitmapChunk] = {};
    const size_t n = std::min(kBitmapChunk, bitmap_bytes - first);
    for (size_t byte = 0; byte < n; ++byte) {
      for (size_t bit = 0; bit < 8; ++bit) {
        const size_t position = (first + byte) * 8 + bit;
        // Skips the two reserved bits at the front and the padding bits after the last column.
        // Column 6 sits at position 8, which is bit 0 of the second byte.
        if (position < 2 || position - 2 >= count) continue;
        if (SentAsNull(row[cells[position - 2]])) bitmap[byte] |= static_cast<uint8_t>(1u << bit);
      }
    }
    code = out.Append(bitmap, n);
  }
  for (size_t column = 0; column < count && code == kOk; ++column) {
    const ValueCell& cell = row[cells[column]];
    // NULL columns add no bytes here; the reader knows of them from the bitmap alone.
    if (!SentAsNull(cell)) code = WriteValue(writer, wire_types[column], cell);
  }
  return code;
}

}  // namespace trelun::mysql
