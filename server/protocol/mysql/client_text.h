#pragma once
// Text as a session's client reads it: UTF-8 as it is for utf8, utf8mb4
// and binary sessions; latin1 and ascii bytes, '?' for a character the set
// lacks, as MySQL sends them; converted with the C library's converter for
// gb2312, gbk and gb18030 sessions (never through a host code page), '?'
// again for what gb2312 or gbk lacks;
// refused (kUnknownCharacterSet) for a set this server has no converter for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/text/column_charset.h"
#include "platform/charset.h"

namespace trelun::mysql {

// Whether text a client of character-set id `charset` sends must be
// converted to UTF-8, and from what: false for utf8, utf8mb4, binary and
// ids this server does not know (their text is taken as it is).
bool ClientTextNeedsConversion(uint8_t charset, platform::Charset* from);

class ClientTextEncoder {
 public:
  ClientTextEncoder() = default;
  ClientTextEncoder(const ClientTextEncoder&) = delete;
  ClientTextEncoder& operator=(const ClientTextEncoder&) = delete;

  // charset: the session's result character set (a MySQL character-set
  // id as the session keeps it: 8, 24, 28, 33, 45, 63, 248, ...).
  void Bind(uint8_t charset);
  uint8_t charset() const { return charset_; }
  // Text goes out as it is (no conversion is ever needed).
  bool passes_through() const { return mode_ == Mode::kRaw; }

  // The bytes to send for `utf8`: the text itself when nothing needs
  // converting, else its converted form (valid until the next call).
  // kOk, kUnknownCharacterSet, kCharsetConversionFailed, kOutOfMemory.
  [[nodiscard]] int32_t Encode(std::string_view utf8, std::string_view* out);
  // Names in column definitions: as Encode, but a text that cannot be
  // converted, or a set without converter, goes out unconverted.
  std::string_view EncodeName(std::string_view utf8);

 private:
  // kSingleByte: latin1 or ascii, '?' for what the set lacks.
  enum class Mode : uint8_t { kRaw, kConvert, kSingleByte, kUnknown };
  [[nodiscard]] int32_t Convert(std::string_view utf8, std::string_view* out);
  bool Reserve(size_t need);

  uint8_t charset_ = 33;
  Mode mode_ = Mode::kRaw;
  platform::Charset target_ = platform::Charset::kUtf8;
  CharsetRepertoire repertoire_ = CharsetRepertoire::kUnicode;
  std::unique_ptr<platform::CharsetConverter> converter_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  std::string fitted_;  // a text with '?' for what the client's set lacks
};

}  // namespace trelun::mysql
