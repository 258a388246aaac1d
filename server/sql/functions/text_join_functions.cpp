/*
 * Builds new texts out of argument texts by joining, repeating, padding, replacing, reversing or
 * quoting them. Most bodies work in two steps: they work out the exact byte size, get a buffer
 * through StartResultText, then fill it with a moving write pointer that has no bounds check of
 * its own. The sizing step and the writing step must therefore agree on every byte. When no buffer
 * comes back, the body returns the code it was given and writes nothing.
 */
#include "server/sql/functions/text_join_functions.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/substring_search.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/text_characters.h"

namespace trelun {
namespace {

constexpr char kCtrlZ = 26;

// The joined size of args[first..count) with `separator` between them (NULLs
// skipped when `skip_null`); false when a NULL ends the call.
bool JoinedSize(const FunctionCall& call, const ValueCell* args, uint8_t first, std::string_view separator,
                bool skip_null, uint64_t& size, bool& binary) {
  size = 0;
  bool any = false;
  for (uint8_t i = first; i < call.count; ++i) {
    ArgumentText part;
    if (!ReadArgumentText(args[i], call.pool, part)) {
      if (skip_null) continue;
      return false;
    }
    // The separator is counted from the second kept part on. With ',' and the parts 'a', NULL,
    // 'bc' the size is 1 + (2 + 1) = 4, for 'a,bc'. An empty text still counts as a part and gets
    // its separator.
    size += part.text.size() + (any ? separator.size() : 0);
    binary = binary || part.binary;
    any = true;
  }
  return true;
}

// The separator pointer also chooses the NULL rule: null means CONCAT, where a NULL argument makes
// the result NULL, and non-null means CONCAT_WS, where NULLs are skipped.
int32_t Join(const FunctionCall& call, const ValueCell* args, uint8_t first, const ArgumentText* separator,
             ValueCell& result) {
  const std::string_view between = separator != nullptr ? separator->text : std::string_view();
  uint64_t size = 0;
  bool binary = separator != nullptr && separator->binary;
  if (!JoinedSize(call, args, first, between, separator != nullptr, size, binary)) return NullResult(result);
  char* text = nullptr;
  const int32_t code = StartResultText(call, size, binary, result, text);
  if (text == nullptr) return code;
  bool any = false;
  for (uint8_t i = first; i < call.count; ++i) {
    ArgumentText part;
    // Reached for a NULL only under CONCAT_WS, since JoinedSize has already ended a CONCAT that
    // has one. The skips here must match those made while sizing.
    if (!ReadArgumentText(args[i], call.pool, part)) continue;
    if (any) text = AppendText(text, between);
    text = AppendText(text, part.text);
    any = true;
  }
  return code;
}

// `pad` repeated to fill `characters` characters.
char* WritePadding(char* at, std::string_view pad, uint64_t characters, bool binary) {
  // The pad must not be empty: with zero pad characters the loop below would never end. Five
  // characters of 'ab' are written as 'ab', 'ab' and then the cut 'a'.
  const uint64_t pad_characters = CharacterCount(pad, binary);
  for (; characters >= pad_characters; characters -= pad_characters) at = AppendText(at, pad);
  return AppendText(at, pad.substr(0, CharacterOffset(pad, characters, binary)));
}

// The byte count of what WritePadding writes for the same arguments. It divides by the pad's
// character count, so the pad must not be empty here either.
uint64_t PaddingBytes(std::string_view pad, uint64_t characters, bool binary) {
  const uint64_t pad_characters = CharacterCount(pad, binary);
  const uint64_t whole = characters / pad_characters;
  return whole * pad.size() + CharacterOffset(pad, characters % pad_characters, binary);
}

int32_t Pad(const FunctionCall& call, const ValueCell* args, bool left, ValueCell& result) {
  ArgumentText s;
  ArgumentText pad;
  int64_t n = 0;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentInteger(args[1], call.pool, n) ||
      !ReadArgumentText(args[2], call.pool, pad) || n < 0) {
    return NullResult(result);
  }
  // Every character takes a byte at least: a longer result is known
  // before its size is worked out (which could overflow).
  if (!FitsResultText(call, static_cast<uint64_t>(n))) return OverlongResult(call, result);
  // One binary side makes the result binary, yet each text is still measured by its own flag:
  // bytes for a binary one, UTF-8 characters for the other.
  const bool binary = s.binary || pad.binary;
  const auto wanted = static_cast<uint64_t>(n);
  const uint64_t characters = CharacterCount(s.text, s.binary);
  // Both LPAD and RPAD cut at the end, so either one turns 'hello' with n = 3 into 'hel'.
  if (wanted <= characters) {
    return SetResultText(call, s.text.substr(0, CharacterOffset(s.text, wanted, s.binary)), binary, result);
  }
  // Tested only once padding is known to be needed, so an empty pad does no harm to a text that is
  // long enough. It also guards the division in PaddingBytes.
  if (pad.text.empty()) return NullResult(result);
  const uint64_t padding = wanted - characters;
  char* text = nullptr;
  // RPAD('abc', 8, 'xy') needs 5 more characters: two whole pads of 2 bytes and 1 byte of a third,
  // so 3 + 5 = 8 bytes for 'abcxyxyx'.
  const int32_t code =
      StartResultText(call, s.text.size() + PaddingBytes(pad.text, padding, pad.binary), binary, result, text);
  if (text == nullptr) return code;
  if (left) text = WritePadding(text, pad.text, padding, pad.binary);
  text = AppendText(text, s.text);
  if (!left) WritePadding(text, pad.text, padding, pad.binary);
  return code;
}

// Must count the same characters that QuoteBody escapes, plus the two enclosing quotes: it's has 4
// bytes and gives 4 + 2 + 1 = 7.
size_t QuotedSize(std::string_view text) {
  size_t size = text.size() + 2;
  for (char c : text) size += (c == '\\' || c == '\'' || c == '\0' || c == kCtrlZ) ? 1 : 0;
  return size;
}

}  // namespace

int32_t ConcatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return Join(call, args, 0, nullptr, result);
}

int32_t ConcatWsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText separator;
  if (!ReadArgumentText(args[0], call.pool, separator)) return NullResult(result);
  return Join(call, args, 1, &separator, result);
}

int32_t RepeatBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  int64_t n = 0;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentInteger(args[1], call.pool, n)) return NullResult(result);
  // An empty text counts as zero repeats, so a huge n does not spin through the copy loop for
  // nothing.
  const uint64_t count = n > 0 && !s.text.empty() ? static_cast<uint64_t>(n) : 0;
  // Dividing the bound avoids a product that could overflow. With a bound of 10 and a 3-byte text,
  // 3 repeats pass and 4 are refused.
  if (count > ResultTextBound(call) / (s.text.empty() ? 1 : s.text.size())) return OverlongResult(call, result);
  char* text = nullptr;
  const int32_t code = StartResultText(call, count * s.text.size(), s.binary, result, text);
  for (uint64_t i = 0; text != nullptr && i < count; ++i) text = AppendText(text, s.text);
  return code;
}

int32_t SpaceBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t n = 0;
  if (!ReadArgumentInteger(args[0], call.pool, n)) return NullResult(result);
  const uint64_t count = n > 0 ? static_cast<uint64_t>(n) : 0;
  char* text = nullptr;
  const int32_t code = StartResultText(call, count, false, result, text);
  if (text != nullptr) std::memset(text, ' ', count);
  return code;
}

int32_t LpadBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return Pad(call, args, true, result);
}

int32_t RpadBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return Pad(call, args, false, result);
}

int32_t ReplaceBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  ArgumentText from;
  ArgumentText to;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentText(args[1], call.pool, from)) {
    return NullResult(result);
  }
  // Nothing to look for leaves the text as it is, before the replacement
  // is read, as MySQL does: REPLACE('abc', '', NULL) is 'abc'.
  if (from.text.empty()) {
    // The third argument has not been read at this point, so its cell type stands in for its
    // binary flag.
    return SetResultText(call, s.text, s.binary || from.binary || args[2].type == ValueType::Blob, result);
  }
  if (!ReadArgumentText(args[2], call.pool, to)) return NullResult(result);
  const bool binary = s.binary || from.binary || to.binary;
  // The lengths are narrowed to int32_t below, so each text is held to the result bound first.
  if (!FitsResultText(call, s.text.size()) || !FitsResultText(call, from.text.size()) ||
      !FitsResultText(call, to.text.size())) {
    return OverlongResult(call, result);
  }
  const auto length = [](std::string_view t) { return static_cast<int32_t>(t.size()); };
  int32_t size = 0;
  // With a null output this call only measures; the same call with a buffer follows once the size
  // is known.
  if (ReplaceSubstrings(s.text.data(), length(s.text), from.text.data(), length(from.text), to.text.data(),
                        length(to.text), nullptr, size) != kOk) {
    return OverlongResult(call, result);  // beyond 2 GiB
  }
  if (size < 1) return SetResultText(call, {}, binary, result);
  char* text = nullptr;
  const int32_t code = StartResultText(call, static_cast<uint64_t>(size - 1), binary, result, text);
  if (text == nullptr) return code;
  if (ReplaceSubstrings(s.text.data(), length(s.text), from.text.data(), length(from.text), to.text.data(),
                        length(to.text), text, size) != kOk) {
    return NullResult(result);
  }
  // The texts' trailing NULs take no part in the search: the result may be
  // shorter than the size asked for.
  result.length = static_cast<uint32_t>(size);
  return code;
}

int32_t ReverseBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  if (!ReadArgumentText(args[0], call.pool, s)) return NullResult(result);
  char* text = nullptr;
  const int32_t code = StartResultText(call, s.text.size(), s.binary, result, text);
  if (text == nullptr) return code;
  size_t end = s.text.size();
  for (size_t at = 0; at < s.text.size();) {
    const size_t size = CharacterSize(s.text, at, s.binary);
    // Characters are read forwards and placed from the end backwards, each with its own bytes in
    // order. In 'aé' the one-byte 'a' goes to offset 2 and the two bytes of 'é' to offset 0, so
    // the UTF-8 stays whole.
    end -= size;
    AppendText(text + end, s.text.substr(at, size));
    at += size;
  }
  return code;
}

int32_t QuoteBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  if (!ReadArgumentText(args[0], call.pool, s)) return SetResultText(call, "NULL", false, result);
  char* text = nullptr;
  const int32_t code = StartResultText(call, QuotedSize(s.text), s.binary, result, text);
  if (text == nullptr) return code;
  *text++ = '\'';
  for (char c : s.text) {
    if (c == '\\' || c == '\'' || c == '\0' || c == kCtrlZ) {
      *text++ = '\\';
      // NUL and Ctrl-Z are written as the visible letters 0 and Z after the backslash; a quote or
      // backslash follows it as itself.
      c = c == '\0' ? '0' : c == kCtrlZ ? 'Z' : c;
    }
    *text++ = c;
  }
  *text = '\'';
  return code;
}

}  // namespace trelun
