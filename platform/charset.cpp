#include "platform/charset.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>

#include "platform/latin1.h"
#include "platform/utf.h"

namespace trelun::platform {
namespace {

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

struct CharsetInfo {
  Charset charset;
  const char* name;
  const char* iconv_name;  // nullptr: converted without iconv
};

constexpr CharsetInfo kCharsets[] = {
    {Charset::kUtf8, "utf8", nullptr},       {Charset::kBinary, "binary", nullptr},
    {Charset::kGbk, "gbk", "GBK"},           {Charset::kGb2312, "gb2312", "GB2312"},
    {Charset::kGb18030, "gb18030", "GB18030"}, {Charset::kLatin1, "latin1", nullptr},
};

const CharsetInfo& InfoOf(Charset charset) {
  for (const CharsetInfo& info : kCharsets) {
    if (info.charset == charset) return info;
  }
  return kCharsets[0];
}

TextResult CopyBytes(std::string_view input, char* out, size_t capacity) {
  TextResult result;
  result.written = input.size() <= capacity ? input.size() : capacity;
  for (size_t i = 0; i < result.written; ++i) out[i] = input[i];
  if (result.written < input.size()) result.status = TextStatus::kBufferTooSmall;
  return result;
}

TextResult Failure(TextStatus status, size_t error_offset) {
  TextResult result;
  result.status = status;
  result.error_offset = error_offset;
  return result;
}

TextResult OneOff(Charset charset, ConversionDirection direction, std::string_view input,
                  std::string* out) {
  CharsetConverter converter;
  out->clear();
  TextStatus opened = converter.Open(charset, direction);
  if (opened != TextStatus::kOk) return Failure(opened, 0);
  return converter.Convert(input, out);
}

}  // namespace

bool CharsetFromName(std::string_view name, Charset* charset) {
  if (name.size() == 7 && strncasecmp(name.data(), "utf8mb4", 7) == 0) name = "utf8";
  for (const CharsetInfo& info : kCharsets) {
    std::string_view known = info.name;
    if (known.size() == name.size() && strncasecmp(known.data(), name.data(), name.size()) == 0) {
      *charset = info.charset;
      return true;
    }
  }
  return false;
}

const char* CharsetName(Charset charset) { return InfoOf(charset).name; }

CharsetConverter::~CharsetConverter() {
  if (iconv_ != kNoIconv) iconv_close(iconv_);
}

TextStatus CharsetConverter::Open(Charset charset, ConversionDirection direction) {
  if (iconv_ != kNoIconv) iconv_close(iconv_);
  iconv_ = kNoIconv;
  charset_ = charset;
  direction_ = direction;
  const char* iconv_name = InfoOf(charset).iconv_name;
  if (iconv_name == nullptr) return TextStatus::kOk;
  iconv_ = direction == ConversionDirection::kToUtf8 ? iconv_open("UTF-8", iconv_name)
                                                     : iconv_open(iconv_name, "UTF-8");
  return iconv_ == kNoIconv ? TextStatus::kUnsupported : TextStatus::kOk;
}

TextResult CharsetConverter::Convert(std::string_view input, char* out, size_t capacity) {
  // An empty text converts to nothing, whatever the buffer; the C library's
  // converter takes an empty input with no buffer as a request to flush.
  if (input.empty()) return TextResult{};
  // No buffer holds nothing, whatever capacity comes with it.
  if (out == nullptr) capacity = 0;
  const bool to_utf8 = direction_ == ConversionDirection::kToUtf8;
  switch (charset_) {
    case Charset::kBinary:
      return CopyBytes(input, out, capacity);
    case Charset::kUtf8: {
      size_t invalid = FindInvalidUtf8(input);
      if (invalid < input.size()) return Failure(TextStatus::kInvalidInput, invalid);
      return CopyBytes(input, out, capacity);
    }
    case Charset::kLatin1:
      return to_utf8 ? Latin1ToUtf8(input, out, capacity) : Utf8ToLatin1(input, out, capacity);
    default:
      return ConvertWithIconv(input, out, capacity);
  }
}

TextResult CharsetConverter::ConvertWithIconv(std::string_view input, char* out, size_t capacity) {
  if (iconv_ == kNoIconv) return Failure(TextStatus::kUnsupported, 0);
  const bool to_utf8 = direction_ == ConversionDirection::kToUtf8;
  if (!to_utf8) {
    // Checked first, so that iconv's one error code can only mean a
    // character the target lacks.
    size_t invalid = FindInvalidUtf8(input);
    if (invalid < input.size()) return Failure(TextStatus::kInvalidInput, invalid);
  }
  iconv(iconv_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* in = const_cast<char*>(input.data());
  size_t in_left = input.size();
  // Without a buffer iconv still meets a place of no room, so that it
  // reports the first character as too large (or as undecodable).
  char no_room = 0;
  char* next_out = out != nullptr ? out : &no_room;
  size_t out_left = capacity;
  TextResult result;
  if (iconv(iconv_, &in, &in_left, &next_out, &out_left) == static_cast<size_t>(-1)) {
    if (errno == E2BIG) {
      result.status = TextStatus::kBufferTooSmall;
    } else {
      // EILSEQ: a bad sequence or an unmappable character; EINVAL: a
      // sequence cut off by the end of the input.
      result.status = to_utf8 ? TextStatus::kInvalidInput : TextStatus::kUnmappable;
      result.error_offset = static_cast<size_t>(in - input.data());
    }
  }
  result.written = capacity - out_left;
  return result;
}

TextResult CharsetConverter::Convert(std::string_view input, std::string* out) {
  // No character grows by more than 3 bytes: 1 byte of latin1 to 3 of UTF-8.
  out->resize(input.size() * 3 + 4);
  TextResult result = Convert(input, out->data(), out->size());
  out->resize(result.ok() ? result.written : 0);
  return result;
}

TextResult ConvertToUtf8(Charset from, std::string_view input, std::string* out) {
  return OneOff(from, ConversionDirection::kToUtf8, input, out);
}

TextResult ConvertFromUtf8(Charset to, std::string_view input, std::string* out) {
  return OneOff(to, ConversionDirection::kFromUtf8, input, out);
}

std::string TextErrorMessage(Charset charset, ConversionDirection direction,
                             const TextResult& result, std::string_view input) {
  const bool to_utf8 = direction == ConversionDirection::kToUtf8;
  const std::string source = to_utf8 ? CharsetName(charset) : "utf8";
  const std::string at = " at byte " + std::to_string(result.error_offset);
  char hex[8];
  switch (result.status) {
    case TextStatus::kOk:
      return "";
    case TextStatus::kInvalidInput: {
      std::string message = "Invalid " + source + " text" + at + ":";
      for (size_t i = result.error_offset; i < input.size() && i < result.error_offset + 4; ++i) {
        std::snprintf(hex, sizeof hex, " 0x%02X", static_cast<unsigned char>(input[i]));
        message += hex;
      }
      return message;
    }
    case TextStatus::kUnmappable: {
      char32_t code_point = 0;
      DecodeUtf8(input.substr(result.error_offset), &code_point);
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code_point));
      return std::string("The character U+") + hex + at + " has no " + CharsetName(charset) + " form";
    }
    case TextStatus::kBufferTooSmall:
      return "The converted text does not fit its buffer";
    case TextStatus::kUnsupported:
      return std::string("Conversion between ") + CharsetName(charset) + " and utf8 is not available";
  }
  return "";
}

}  // namespace trelun::platform
