#include "core/parse/literal_charset.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf.h"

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

namespace {

// Whether each byte kept at `kept` starts no valid UTF-8 in `utf8`, so that
// the column's store stops at it.
bool KeptBytesStayInvalid(std::string_view utf8, const std::vector<size_t>& kept) {
  for (const size_t at : kept) {
    if (platform::FindInvalidUtf8(utf8.substr(at)) != 0) return false;
  }
  return true;
}

// The client's text in UTF-8; with `keep_misfits`, each byte the set does
// not read is kept as it is and the conversion goes on after it. A kept
// byte that would read as part of a valid UTF-8 character fails the whole.
bool ReadClientText(platform::Charset charset, std::string_view text, bool keep_misfits, std::string* utf8) {
  std::vector<size_t> kept;
  while (true) {
    std::string part;
    const platform::TextResult result = platform::ConvertToUtf8(charset, text, &part);
    if (result.ok()) {
      utf8->append(part);
      return KeptBytesStayInvalid(*utf8, kept);
    }
    if (!keep_misfits || result.error_offset >= text.size()) return false;
    part.clear();
    if (!platform::ConvertToUtf8(charset, text.substr(0, result.error_offset), &part).ok()) return false;
    utf8->append(part);
    kept.push_back(utf8->size());
    utf8->push_back(text[result.error_offset]);
    text.remove_prefix(result.error_offset + 1);
  }
}

int32_t ConvertLiteral(uint8_t client_collation, LiteralToken* token, CTrelunBufferPool* arena, bool keep_misfits) {
  platform::Charset charset;
  if (token->kind != kQuotedStringToken || token->length <= 0) return kOk;
  if (!ClientLiteralCharset(client_collation, &charset)) return kOk;
  if (!HasHighByte(token->text, token->length)) return kOk;
  std::string utf8;
  if (!ReadClientText(charset, std::string_view(token->text, static_cast<size_t>(token->length)), keep_misfits,
                      &utf8)) {
    return kCharsetConversionFailed;
  }
  auto* text = static_cast<char*>(arena->Alloc(static_cast<uint32_t>(utf8.size() + 1)));
  if (text == nullptr) return kOutOfMemory;
  std::memcpy(text, utf8.data(), utf8.size());
  text[utf8.size()] = '\0';
  token->text = text;
  token->length = static_cast<int32_t>(utf8.size());
  return kOk;
}

}  // namespace

int32_t ConvertLiteralCharset(uint8_t client_collation, LiteralToken* token, CTrelunBufferPool* arena) {
  return ConvertLiteral(client_collation, token, arena, false);
}

int32_t ConvertColumnLiteralCharset(uint8_t client_collation, LiteralToken* token, CTrelunBufferPool* arena) {
  return ConvertLiteral(client_collation, token, arena, true);
}

}  // namespace trelun
