/*
 * Turns UTF-8 text into the bytes a client's character set calls for. Bind picks a mode from the
 * set's id and opens a converter where one is needed. Encode and EncodeName hand ASCII text back
 * untouched and pass the rest to Convert, whose output lies in a buffer that the encoder reuses
 * from call to call.
 */
#include "server/protocol/mysql/client_text.h"

#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "core/text/column_charset.h"

namespace trelun::mysql {
namespace {

struct CharsetMode {
  uint8_t id;
  bool convert;
  platform::Charset target;
};

// The character-set ids a session may hold and how text reaches them.
constexpr CharsetMode kCharsets[] = {
    {33, false, platform::Charset::kUtf8},    {45, false, platform::Charset::kUtf8},
    {63, false, platform::Charset::kBinary},  {8, true, platform::Charset::kLatin1},
    {24, true, platform::Charset::kGb2312},   {28, true, platform::Charset::kGbk},
    {248, true, platform::Charset::kGb18030},
};

// Empty text counts as ASCII, so it never reaches the converter.
bool AllAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0x80) != 0; });
}

}  // namespace

// For a listed id *from is set even when the answer is false; for an unlisted id it is left as it
// was.
bool ClientTextNeedsConversion(uint8_t charset, platform::Charset* from) {
  for (const CharsetMode& known : kCharsets) {
    if (known.id != charset) continue;
    *from = known.target;
    return known.convert;
  }
  return false;
}

void ClientTextEncoder::Bind(uint8_t charset) {
  // Binding the same id again keeps the open converter. After a failed open the mode is kUnknown,
  // so the same id also returns here without another try.
  if (charset == charset_ && (mode_ != Mode::kConvert || converter_ != nullptr)) return;
  charset_ = charset;
  mode_ = Mode::kUnknown;
  converter_.reset();
  for (const CharsetMode& known : kCharsets) {
    if (known.id != charset) continue;
    mode_ = known.convert ? Mode::kConvert : Mode::kRaw;
    target_ = known.target;
  }
  // latin1 and ascii clients read '?' for a character their set lacks.
  repertoire_ = RepertoireOfCharset(charset);
  // This overrides the table: a set with a latin1 or ascii repertoire needs no converter, even if
  // its entry asks for conversion.
  if (repertoire_ == CharsetRepertoire::kLatin1 || repertoire_ == CharsetRepertoire::kAscii) {
    mode_ = Mode::kSingleByte;
    return;
  }
  if (mode_ != Mode::kConvert) return;
  converter_ = std::make_unique<platform::CharsetConverter>();
  if (converter_->Open(target_, platform::ConversionDirection::kFromUtf8) != platform::TextStatus::kOk) {
    converter_.reset();
    mode_ = Mode::kUnknown;
  }
}

// Old contents are not copied, so growing ends any view into the buffer. When memory runs out the
// old buffer and capacity stay.
bool ClientTextEncoder::Reserve(size_t need) {
  if (need <= capacity_) return true;
  std::unique_ptr<char[]> grown(new (std::nothrow) char[need]);
  if (grown == nullptr) return false;
  buffer_ = std::move(grown);
  capacity_ = need;
  return true;
}

int32_t ClientTextEncoder::Convert(std::string_view utf8, std::string_view* out) {
  if (mode_ == Mode::kSingleByte) {
    if (!Reserve(utf8.size() + 1)) return kOutOfMemory;
    *out = std::string_view(buffer_.get(), EncodeSingleByteText(utf8, repertoire_, buffer_.get()));
    return kOk;
  }
  // A character the client's set lacks reaches it as '?', as a latin1
  // client's does (the converter would refuse the whole text).
  if (const size_t misfit = FindRepertoireMisfit(utf8, repertoire_); misfit != utf8.size()) {
    // The '?' text gets a store of its own because the converter reads it while writing to
    // buffer_.
    fitted_.resize(utf8.size());
    utf8 = std::string_view(fitted_.data(), ReplaceRepertoireMisfits(utf8, repertoire_, fitted_.data()));
  }
  // Three bytes per input byte always suffice.
  if (!Reserve(utf8.size() * 3 + 1)) return kOutOfMemory;
  const platform::TextResult result = converter_->Convert(utf8, buffer_.get(), capacity_);
  if (!result.ok()) return kCharsetConversionFailed;
  *out = std::string_view(buffer_.get(), result.written);
  return kOk;
}

int32_t ClientTextEncoder::Encode(std::string_view utf8, std::string_view* out) {
  *out = utf8;
  switch (mode_) {
    case Mode::kRaw:
      return kOk;
    case Mode::kUnknown:
      return kUnknownCharacterSet;
    case Mode::kConvert:
    case Mode::kSingleByte:
      break;
  }
  // The result is then the caller's own text, not a view into buffer_.
  if (AllAscii(utf8)) return kOk;
  return Convert(utf8, out);
}

std::string_view ClientTextEncoder::EncodeName(std::string_view utf8) {
  if ((mode_ != Mode::kConvert && mode_ != Mode::kSingleByte) || AllAscii(utf8)) return utf8;
  std::string_view converted;
  return Convert(utf8, &converted) == kOk ? converted : utf8;
}

}  // namespace trelun::mysql
