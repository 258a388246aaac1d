#pragma once
// Conversions between UTF-8, the text of the server, and the character sets
// that clients send: the GBK family through iconv, MySQL's latin1 by table.
// The "system code page" on Linux is UTF-8, so it needs no conversion.
#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_status.h"

namespace trelun::platform {

enum class Charset : uint8_t {
  kUtf8,     // "utf8", "utf8mb4": checked, then copied
  kBinary,   // bytes as they are
  kGbk,
  kGb2312,   // EUC-CN
  kGb18030,
  kLatin1,   // as MySQL means it: cp1252, with 0x81 0x8D 0x8F 0x90 0x9D as U+0081...
};

// Accepts the names above in any letter case; false for an unknown name.
bool CharsetFromName(std::string_view name, Charset* charset);
const char* CharsetName(Charset charset);

enum class ConversionDirection : uint8_t { kToUtf8, kFromUtf8 };

// One direction between one character set and UTF-8, opened once and used
// for many texts: keep one per thread or session (it is not shared safely
// between threads).
class CharsetConverter {
 public:
  CharsetConverter() = default;
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // kUnsupported when the C library cannot convert this character set.
  TextStatus Open(Charset charset, ConversionDirection direction);

  // Converts all of input into out, never writing past capacity bytes (a
  // null out counts as no room). kBufferTooSmall reports what fit in
  // written; 3 bytes per input byte always suffice. An empty input gives
  // nothing, whatever the buffer.
  TextResult Convert(std::string_view input, char* out, size_t capacity);
  TextResult Convert(std::string_view input, std::string* out);

 private:
  TextResult ConvertWithIconv(std::string_view input, char* out, size_t capacity);

  Charset charset_ = Charset::kUtf8;
  ConversionDirection direction_ = ConversionDirection::kToUtf8;
  iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
};

// One-off conversions (they open a converter each time).
TextResult ConvertToUtf8(Charset from, std::string_view input, std::string* out);
TextResult ConvertFromUtf8(Charset to, std::string_view input, std::string* out);

// A message for a failed conversion of input, such as
// "Invalid gbk text at byte 3: 0x81 0x20".
std::string TextErrorMessage(Charset charset, ConversionDirection direction,
                             const TextResult& result, std::string_view input);

}  // namespace trelun::platform
