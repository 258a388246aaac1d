/*
 * Converts between UTF-8 and UTF-16 with one generic loop, Convert, which is given a decoder, an
 * encoder and a measuring function for the direction. The buffer overloads call it directly. The
 * string overloads go through ConvertToString, which runs the buffer overload once to measure and
 * once more to write.
 */
#include "platform/utf.h"

#include "platform/utf8_char.h"

namespace trelun::platform {
namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes the UTF-16 character at text[0]: its length in units (1 or 2), or
// 0 for an unpaired surrogate.
size_t DecodeUtf16(std::u16string_view text, char32_t* code_point) {
  // Reads the first unit unchecked, so text must not be empty; Convert calls it only while input
  // remains.
  char32_t first = text[0];
  if (!IsSurrogate(first)) {
    *code_point = first;
    return 1;
  }
  // Refuses a low surrogate in first place, and a high one that ends the text or is not followed
  // by a low one. The size is tested before text[1] is read.
  if (first >= 0xDC00 || text.size() < 2 || text[1] < 0xDC00 || text[1] > 0xDFFF) return 0;
  *code_point = 0x10000 + ((first - 0xD800) << 10) + (text[1] - 0xDC00);
  return 2;
}

size_t EncodeUtf16(char32_t code_point, char16_t* out) {
  if (code_point < 0x10000) {
    out[0] = static_cast<char16_t>(code_point);
    return 1;
  }
  // The 20 bits left are split in two halves: U+1F600 leaves 0xF600, whose high part 0x3D gives
  // 0xD83D and whose low part 0x200 gives 0xDE00.
  code_point -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (code_point >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
  return 2;
}

// This and Utf8Bytes must agree with what the encoders write, since Convert checks the room and
// advances by these counts.
size_t Utf16Units(char32_t code_point) { return code_point < 0x10000 ? 1 : 2; }
size_t Utf8Bytes(char32_t code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// Converts text character by character: Decode(rest, &cp) gives a length or
// 0, Encode(cp, out) writes and Units(cp) measures. Past the capacity the
// conversion goes on measuring, so the caller learns the size it needs.
template <typename In, typename Out, typename Decode, typename Encode, typename Units>
[[nodiscard]] TextResult Convert(In text, Out* out, size_t capacity, Decode decode, Encode encode, Units units) {
  TextResult result;
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point = 0;
    size_t length = decode(text.substr(at), &code_point);
    // Invalid input overrides an earlier kBufferTooSmall, so even a measuring pass reports it. The
    // count in written then covers only the text before the error.
    if (length == 0) {
      result.status = TextStatus::kInvalidInput;
      result.error_offset = at;
      return result;
    }
    size_t needed = units(code_point);
    // Characters are written whole or not at all. After the first misfit written exceeds the
    // capacity, so nothing later is stored. With a capacity of 0 nothing is encoded, which is why
    // the measuring pass may hand in a null buffer.
    if (result.status == TextStatus::kOk && result.written + needed <= capacity) {
      encode(code_point, out + result.written);
    } else {
      result.status = TextStatus::kBufferTooSmall;
    }
    result.written += needed;
    at += length;
  }
  return result;
}

// Runs a buffer conversion into a string sized by a first, measuring pass.
template <typename String, typename ToBuffer>
[[nodiscard]] TextResult ConvertToString(String* out, ToBuffer to_buffer) {
  out->clear();
  TextResult measured = to_buffer(nullptr, 0);
  if (measured.status != TextStatus::kBufferTooSmall) return measured;  // empty or invalid
  // The string gets exactly the measured size, so the second pass fits and leaves no unused tail.
  out->resize(measured.written);
  return to_buffer(out->data(), out->size());
}

}  // namespace

size_t DecodeUtf8(std::string_view text, char32_t* code_point) {
  return DecodeUtf8Strict(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *code_point);
}

size_t EncodeUtf8(char32_t code_point, char* out) {
  auto put = [&](size_t i, unsigned value) { out[i] = static_cast<char>(value); };
  if (code_point < 0x80) {
    put(0, code_point);
    return 1;
  }
  if (code_point < 0x800) {
    put(0, 0xC0 | (code_point >> 6));
    put(1, 0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    // For example, U+4E2D splits into 4, 0x38 and 0x2D, giving E4 B8 AD.
    put(0, 0xE0 | (code_point >> 12));
    put(1, 0x80 | ((code_point >> 6) & 0x3F));
    put(2, 0x80 | (code_point & 0x3F));
    return 3;
  }
  put(0, 0xF0 | (code_point >> 18));
  put(1, 0x80 | ((code_point >> 12) & 0x3F));
  put(2, 0x80 | ((code_point >> 6) & 0x3F));
  put(3, 0x80 | (code_point & 0x3F));
  return 4;
}

size_t FindInvalidUtf8(std::string_view text) {
  size_t at = 0;
  char32_t code_point;
  while (at < text.size()) {
    // ASCII bytes are stepped over without a decoder call.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    size_t length = DecodeUtf8(text.substr(at), &code_point);
    if (length == 0) return at;
    at += length;
  }
  return at;
}

TextResult Utf8ToUtf16(std::string_view text, char16_t* out, size_t capacity) {
  return Convert(text, out, capacity, DecodeUtf8, EncodeUtf16, Utf16Units);
}

TextResult Utf16ToUtf8(std::u16string_view text, char* out, size_t capacity) {
  return Convert(text, out, capacity, DecodeUtf16, EncodeUtf8, Utf8Bytes);
}

TextResult Utf8ToUtf16(std::string_view text, std::u16string* out) {
  return ConvertToString(out, [&](char16_t* buffer, size_t capacity) {
    return Utf8ToUtf16(text, buffer, capacity);
  });
}

TextResult Utf16ToUtf8(std::u16string_view text, std::string* out) {
  return ConvertToString(out, [&](char* buffer, size_t capacity) {
    return Utf16ToUtf8(text, buffer, capacity);
  });
}

}  // namespace trelun::platform
