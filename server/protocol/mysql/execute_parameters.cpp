#include "server/protocol/mysql/execute_parameters.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/dates/zero_date.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"
#include "server/protocol/mysql/protocol_bson.h"

namespace trelun::mysql {
namespace {

// Binary dates of one or two digits are years of this century or the last.
int32_t FullYear(int32_t year) {
  if (year >= 100) return year;
  return year < 70 ? year + 2000 : year + 1900;
}

template <typename T>
T LoadLittle(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

ValueCell UnsignedCell(uint64_t v) {
  if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return IntCell(static_cast<int32_t>(v));
  if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return BigintCell(static_cast<int64_t>(v));
  ValueCell cell{};
  DecimalFromUnsignedBigint(v, cell);
  return cell;
}

ValueCell SignedCell(int64_t v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    return IntCell(static_cast<int32_t>(v));
  }
  return BigintCell(v);
}

}  // namespace

bool ExecuteParameters::Read(void* out, size_t n) {
  if (n > block_.size() - at_) return false;
  if (n > 0) std::memcpy(out, block_.data() + at_, n);
  at_ += n;
  return true;
}

bool ExecuteParameters::ReadLengthEncoded(std::string_view* out) {
  uint8_t first = 0;
  if (!Read(&first, 1)) return false;
  uint64_t length = first;
  size_t width = 0;
  if (first == 251 || first == 255) return false;  // NULL and ERR markers are no lengths
  if (first == 252) width = 2;
  if (first == 253) width = 3;
  if (first == 254) width = 8;
  if (width > 0) {
    length = 0;
    uint8_t bytes[8] = {};
    if (!Read(bytes, width)) return false;
    for (size_t i = 0; i < width; ++i) length |= uint64_t{bytes[i]} << (8 * i);
  }
  if (length > block_.size() - at_) return false;
  *out = std::string_view(reinterpret_cast<const char*>(block_.data() + at_), static_cast<size_t>(length));
  at_ += static_cast<size_t>(length);
  return true;
}

const char* ExecuteParameters::KeepText(std::string_view text) {
  // Room was reserved for every text of the block: the buffer never moves.
  const size_t start = texts_.size();
  texts_.append(text);
  texts_.push_back('\0');
  return texts_.data() + start;
}

const char* ExecuteParameters::KeepClientText(std::string_view text, uint32_t* length) {
  const bool ascii = std::none_of(text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0x80) != 0; });
  if (from_ == nullptr || ascii) {
    *length = static_cast<uint32_t>(text.size());
    return KeepText(text);
  }
  converted_.clear();
  if (platform::ConvertToUtf8(*from_, text, &converted_).status != platform::TextStatus::kOk) return nullptr;
  // Room for the converted form was reserved with the block's.
  *length = static_cast<uint32_t>(converted_.size());
  return KeepText(converted_);
}

int32_t ExecuteParameters::ReadTemporal(uint8_t type, ValueCell& out) {
  uint8_t length = 0;
  if (!Read(&length, 1)) return kIncorrectExecuteArguments;
  if (length != 0 && length != 4 && length != 7 && length != 11) return kIncorrectExecuteArguments;
  uint8_t bytes[11] = {};
  if (!Read(bytes, length)) return kIncorrectExecuteArguments;
  // No fields (length 0) or zero ones: the zero date, never a two-digit
  // year 2000 (NULL comes in the parameters' NULL bitmap). A DATE reads
  // the date's four bytes only.
  const auto zero = [](uint8_t b) { return b == 0; };
  if (type == kTypeDate ? std::all_of(bytes, bytes + 4, zero) : std::all_of(bytes, bytes + sizeof bytes, zero)) {
    out = type == kTypeDate ? DateCell(DateParts{0, 0, 0}) : DoubleCell(kZeroDateTime, ValueType::DateTime);
    return kOk;
  }
  const int32_t year = FullYear(LoadLittle<uint16_t>(bytes));
  const int32_t month = bytes[2];
  const int32_t day = bytes[3];
  if (type == kTypeDate) {
    DateParts date{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year)};
    out = DateCell(date);
    return kOk;
  }
  const int32_t microsecond = length == 11 ? static_cast<int32_t>(LoadLittle<uint32_t>(bytes + 7)) : 0;
  if (microsecond > 999999) return kIncorrectExecuteArguments;
  DateTimeValue value = 0;
  const int32_t code = EncodeDateTime(&value, year, month, day, bytes[4], bytes[5], bytes[6], microsecond);
  if (code != kOk) return code;
  out = DoubleCell(value, ValueType::DateTime);
  return kOk;
}

int32_t ExecuteParameters::ReadTime(ValueCell& out) {
  uint8_t length = 0;
  if (!Read(&length, 1)) return kIncorrectExecuteArguments;
  if (length != 0 && length != 8 && length != 12) return kIncorrectExecuteArguments;
  uint8_t bytes[12] = {};
  if (!Read(bytes, length)) return kIncorrectExecuteArguments;
  // Length 0 leaves every field 0: 00:00:00 (NULL comes in the NULL bitmap).
  const bool negative = bytes[0] == 1;
  const uint32_t days = LoadLittle<uint32_t>(bytes + 1);
  if (days > 34 || bytes[5] > 23 || bytes[6] > 59 || bytes[7] > 59) return kIncorrectExecuteArguments;
  TimeParts time{bytes[7], bytes[6], bytes[5], static_cast<int8_t>(negative ? -static_cast<int32_t>(days) : days)};
  // A negative span under a day has no sign in its day count.
  if (negative && days == 0 && (bytes[5] | bytes[6] | bytes[7]) != 0) time.days = static_cast<int8_t>(0x80);
  out = TimeCell(time);
  return kOk;
}

int32_t ExecuteParameters::DecodeValue(ParameterType type, const ParameterLongData* long_data, ValueCell& out) {
  const bool is_unsigned = (type.flags & kParameterUnsigned) != 0;
  if (long_data != nullptr && long_data->too_long) return kPacketTooLarge;
  if (long_data != nullptr && long_data->present) {
    // The value came in pieces; the block holds nothing of it.
    out = BytesCell(ValueType::Blob, long_data->bytes.data(), static_cast<uint32_t>(long_data->bytes.size()));
    return kOk;
  }
  uint8_t bytes[8] = {};
  const auto fixed = [&](size_t n) { return Read(bytes, n); };
  switch (type.type) {
    case kTypeNull: out = NullCell(); return kOk;
    case kTypeTiny:
      if (!fixed(1)) break;
      out = is_unsigned ? IntCell(bytes[0]) : IntCell(static_cast<int8_t>(bytes[0]));
      return kOk;
    case kTypeShort:
    case kTypeYear:
      if (!fixed(2)) break;
      out = is_unsigned ? IntCell(LoadLittle<uint16_t>(bytes)) : IntCell(LoadLittle<int16_t>(bytes));
      return kOk;
    case kTypeInt24:
    case kTypeLong:
      if (!fixed(4)) break;
      out = is_unsigned ? UnsignedCell(LoadLittle<uint32_t>(bytes)) : IntCell(LoadLittle<int32_t>(bytes));
      return kOk;
    case kTypeLongLong:
      if (!fixed(8)) break;
      out = is_unsigned ? UnsignedCell(LoadLittle<uint64_t>(bytes)) : SignedCell(LoadLittle<int64_t>(bytes));
      return kOk;
    case kTypeFloat:
      if (!fixed(4)) break;
      out = DoubleCell(static_cast<double>(LoadLittle<float>(bytes)), ValueType::Double);
      return kOk;
    case kTypeDouble:
      if (!fixed(8)) break;
      out = DoubleCell(LoadLittle<double>(bytes), ValueType::Double);
      return kOk;
    case kTypeDate:
    case kTypeDateTime:
    case kTypeTimestamp: return ReadTemporal(type.type, out);
    case kTypeTime: return ReadTime(out);
    case kTypeDecimal:
    case kTypeNewDecimal: {
      std::string_view text;
      if (!ReadLengthEncoded(&text)) break;
      out = ValueCell{};
      return DecimalFromText(text, out) == kOk ? kOk : kIncorrectExecuteArguments;
    }
    case kTypeTinyBlob:
    case kTypeMediumBlob:
    case kTypeLongBlob:
    case kTypeBlob:
    case kTypeBit:
    case kTypeGeometry: {
      std::string_view bytes_value;
      if (!ReadLengthEncoded(&bytes_value)) break;
      out = BytesCell(ValueType::Blob, KeepText(bytes_value), static_cast<uint32_t>(bytes_value.size()));
      return kOk;
    }
    case kTypeVarchar:
    case kTypeJson:
    case kTypeEnum:
    case kTypeSet:
    case kTypeVarString:
    case kTypeString: {
      std::string_view text;
      if (!ReadLengthEncoded(&text)) break;
      uint32_t length = 0;
      const char* kept = KeepClientText(text, &length);
      if (kept == nullptr) return kCharsetConversionFailed;
      // Text cells count their closing NUL.
      out = BytesCell(ValueType::Varchar, kept, length + 1);
      return kOk;
    }
    default: break;
  }
  return kIncorrectExecuteArguments;
}

void ExecuteParameters::GiveBackLargeRoom() {
  if (texts_.capacity() > kKeptRoom) std::string().swap(texts_);
  if (converted_.capacity() > kKeptRoom) std::string().swap(converted_);
  if (cells_.capacity() * sizeof(ValueCell) > kKeptRoom) std::vector<ValueCell>().swap(cells_);
}

int32_t ExecuteParameters::Decode(std::span<const uint8_t> block, uint16_t count, std::vector<ParameterType>& types,
                                  std::span<const ParameterLongData> long_data, const platform::Charset* from) {
  block_ = block;
  from_ = from;
  at_ = 0;
  cells_.clear();
  texts_.clear();
  if (count == 0) return kOk;
  const size_t bitmap_bytes = (size_t{count} + 7) / 8;
  if (block.size() < bitmap_bytes + 1) return kIncorrectExecuteArguments;
  const uint8_t* bitmap = block.data();
  at_ = bitmap_bytes;
  uint8_t bound = 0;
  if (!Read(&bound, 1)) return kIncorrectExecuteArguments;
  if (bound == 1) {
    if (size_t{count} * 2 > block.size() - at_) return kIncorrectExecuteArguments;
    types.resize(count);
    for (ParameterType& type : types) {
      type.type = block[at_];
      type.flags = block[at_ + 1];
      at_ += 2;
      if ((type.flags & ~kParameterUnsigned) != 0) return kIncorrectExecuteArguments;
    }
  } else if (bound != 0 || types.size() != count) {
    // Values without types are read with the last ones sent; there are none.
    return kIncorrectExecuteArguments;
  }
  // Every text is at most the block long (three times that converted);
  // long data is referred to.
  texts_.reserve((from != nullptr ? 3 : 1) * block.size() + count);
  cells_.resize(count);
  for (uint16_t k = 0; k < count; ++k) {
    if ((bitmap[k / 8] >> (k % 8)) & 1) {
      cells_[k] = NullCell();
      continue;
    }
    const ParameterLongData* data = k < long_data.size() ? &long_data[k] : nullptr;
    if (int32_t code = DecodeValue(types[k], data, cells_[k]); code != kOk) {
      cells_.clear();
      return code;
    }
  }
  return kOk;
}

}  // namespace trelun::mysql
