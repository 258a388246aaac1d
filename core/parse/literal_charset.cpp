#include "core/parse/literal_charset.h"

#include <cstring>
#include <string>

namespace trelun {
namespace {

bool HasHighByte(const char* text, int32_t length) {
  int32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    uint32_t word;
    std::memcpy(&word, text + i, sizeof word);
    if ((word & 0x80808080u) != 0) return true;
  }
  for (; i < length; ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0x80) != 0) return true;
  }
  return false;
}

}  // namespace

bool ClientLiteralCharset(uint8_t collation, platform::Charset* charset) {
  switch (collation) {
    case 28:
    case 87:
      *charset = platform::Charset::kGbk;
      return true;
    case 24:
    case 86:
      *charset = platform::Charset::kGb2312;
      return true;
    case 248:
    case 249:
      *charset = platform::Charset::kGb18030;
      return true;
    case 5:
    case 8:
    case 15:
    case 31:
    case 47:
    case 48:
    case 49:
    case 94:
      *charset = platform::Charset::kLatin1;
      return true;
    default:
      return false;
  }
}

int32_t ConvertLiteralCharset(uint8_t client_collation, LiteralToken* token, CTrelunBufferPool* arena) {
  platform::Charset charset;
  if (token->kind != kQuotedStringToken || token->length <= 0) return kOk;
  if (!ClientLiteralCharset(client_collation, &charset)) return kOk;
  if (!HasHighByte(token->text, token->length)) return kOk;
  std::string utf8;
  platform::TextResult result =
      platform::ConvertToUtf8(charset, std::string_view(token->text, static_cast<size_t>(token->length)), &utf8);
  if (!result.ok()) return kCharsetConversionFailed;
  auto* text = static_cast<char*>(arena->Alloc(static_cast<uint32_t>(utf8.size() + 1)));
  if (text == nullptr) return kOutOfMemory;
  std::memcpy(text, utf8.data(), utf8.size());
  text[utf8.size()] = '\0';
  token->text = text;
  token->length = static_cast<int32_t>(utf8.size());
  return kOk;
}

}  // namespace trelun
