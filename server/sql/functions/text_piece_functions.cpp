#include "server/sql/functions/text_piece_functions.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/substring_search.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/text_characters.h"

namespace trelun {
namespace {

// Characters [first, first + count) of the first argument as the result.
int32_t SetSpan(const FunctionCall& call, const ArgumentText& s, uint64_t first, uint64_t count, ValueCell& result) {
  return SetResultText(call, CharacterSpan(s.text, first, count, s.binary), s.binary, result);
}

// SUBSTRING's first character (0-based) for a position; false when the
// result is empty.
bool StartCharacter(int64_t position, size_t characters, uint64_t& first) {
  if (position > 0) {
    first = static_cast<uint64_t>(position - 1);
    return first < characters;
  }
  if (position == 0 || static_cast<uint64_t>(-(position + 1)) >= characters) return false;
  first = characters - static_cast<uint64_t>(-(position + 1)) - 1;
  return true;
}

// Byte offsets of the delimiter's occurrences; calls `seen` with each
// offset until it returns true. Returns the number of occurrences seen.
template <typename Seen>
int64_t ForEachOccurrence(std::string_view s, std::string_view delimiter, Seen seen) {
  int64_t count = 0;
  size_t at = 0;
  while (at + delimiter.size() <= s.size()) {
    const int32_t found = FindSubstring(s.data() + at, static_cast<int32_t>(s.size() - at), delimiter.data(),
                                        static_cast<int32_t>(delimiter.size()));
    if (found < 0) break;
    ++count;
    if (seen(at + static_cast<size_t>(found))) break;
    at += static_cast<size_t>(found) + delimiter.size();
  }
  return count;
}

}  // namespace

int32_t SubstringBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  int64_t position = 0;
  int64_t length = INT64_MAX;
  const bool has_length = args[2].type != ValueType::AbsentOperand;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentInteger(args[1], call.pool, position) ||
      (has_length && !ReadArgumentInteger(args[2], call.pool, length))) {
    return NullResult(result);
  }
  uint64_t first = 0;
  if (length <= 0 || !StartCharacter(position, CharacterCount(s.text, s.binary), first)) {
    return SetResultText(call, {}, s.binary, result);
  }
  return SetSpan(call, s, first, static_cast<uint64_t>(length), result);
}

int32_t LeftBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  int64_t n = 0;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentInteger(args[1], call.pool, n)) return NullResult(result);
  return SetSpan(call, s, 0, n > 0 ? static_cast<uint64_t>(n) : 0, result);
}

int32_t RightBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  int64_t n = 0;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentInteger(args[1], call.pool, n)) return NullResult(result);
  const uint64_t characters = CharacterCount(s.text, s.binary);
  const uint64_t keep = n > 0 ? static_cast<uint64_t>(n) : 0;
  return SetSpan(call, s, keep < characters ? characters - keep : 0, keep, result);
}

int32_t SubstringIndexBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  ArgumentText delimiter;
  int64_t count = 0;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentText(args[1], call.pool, delimiter) ||
      !ReadArgumentInteger(args[2], call.pool, count)) {
    return NullResult(result);
  }
  const bool binary = s.binary || delimiter.binary;
  if (count == 0 || delimiter.text.empty() || s.text.size() > INT32_MAX) return SetResultText(call, {}, binary, result);
  if (count > 0) {
    size_t end = s.text.size();
    int64_t seen = 0;
    ForEachOccurrence(s.text, delimiter.text, [&](size_t at) {
      end = at;
      return ++seen == count;
    });
    return SetResultText(call, s.text.substr(0, seen == count ? end : s.text.size()), binary, result);
  }
  const int64_t total = ForEachOccurrence(s.text, delimiter.text, [](size_t) { return false; });
  // After occurrence number total + count + 1 (1-based) from the left.
  const int64_t wanted = total + count + 1;
  if (wanted < 1) return SetResultText(call, s.text, binary, result);
  size_t begin = 0;
  int64_t seen = 0;
  ForEachOccurrence(s.text, delimiter.text, [&](size_t at) {
    begin = at + delimiter.text.size();
    return ++seen == wanted;
  });
  return SetResultText(call, s.text.substr(begin), binary, result);
}

int32_t InsertBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  ArgumentText inserted;
  int64_t position = 0;
  int64_t length = 0;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentInteger(args[1], call.pool, position) ||
      !ReadArgumentInteger(args[2], call.pool, length) || !ReadArgumentText(args[3], call.pool, inserted)) {
    return NullResult(result);
  }
  const bool binary = s.binary || inserted.binary;
  const uint64_t characters = CharacterCount(s.text, s.binary);
  if (position < 1 || static_cast<uint64_t>(position) > characters) return SetResultText(call, s.text, binary, result);
  const size_t head = CharacterOffset(s.text, static_cast<uint64_t>(position - 1), s.binary);
  const std::string_view rest = s.text.substr(head);
  const size_t tail = length < 0 ? rest.size() : CharacterOffset(rest, static_cast<uint64_t>(length), s.binary);
  char* text = nullptr;
  const uint64_t size = head + inserted.text.size() + (rest.size() - tail);
  const int32_t code = StartResultText(call, size, binary, result, text);
  if (text == nullptr) return code;
  AppendText(AppendText(AppendText(text, s.text.substr(0, head)), inserted.text), rest.substr(tail));
  return code;
}

}  // namespace trelun
