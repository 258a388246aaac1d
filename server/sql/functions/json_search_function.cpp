// JSON_SEARCH(document, 'one' | 'all', search [, escape [, path ...]]): the
// paths of the string values that match `search` as a LIKE pattern (% and _,
// the escape character `\` unless another is given), byte for byte as JSON
// strings compare. Below each path given (the whole document without one);
// a value met under two paths counts once. No match, or a NULL document,
// search text or path, gives NULL; one path is a JSON string, several an
// array of them in document order.
#include <algorithm>

#include "core/common/result_codes.h"
#include "core/json/json_node_path.h"
#include "core/json/json_path_match.h"
#include "core/json/json_value_text.h"
#include "core/text/like_pattern.h"
#include "core/values/cell/cell_text.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/json_arguments.h"
#include "server/sql/functions/json_functions.h"

namespace trelun {

namespace {

constexpr int kModeArgument = 1;
constexpr int kSearchArgument = 2;
constexpr int kEscapeArgument = 3;
constexpr int kFirstPathArgument = 4;

// The search text as a compiled LIKE pattern in the pool.
struct SearchPattern {
  const char* compiled = nullptr;
  int32_t length = 0;
};

bool Present(const FunctionCall& call, const ValueCell* args, int index) {
  return index < call.count && args[index].type != ValueType::AbsentOperand;
}

// The escape character: `\` when none is given, it is NULL or empty; one
// character else (kBadArgument for more). *escape stays null for `\`.
int32_t ReadEscape(const FunctionCall& call, const ValueCell* args, ArgumentText& text, const char** escape) {
  *escape = nullptr;
  if (!Present(call, args, kEscapeArgument) || !ReadArgumentText(args[kEscapeArgument], call.pool, text) ||
      text.text.empty()) {
    return kOk;
  }
  const auto lead = static_cast<unsigned char>(text.text[0]);
  const size_t width = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.text.size() != width) return kBadArgument;
  auto* copy = static_cast<char*>(call.pool.Alloc(static_cast<uint32_t>(width + 1)));
  if (copy == nullptr) return kOutOfMemory;
  std::copy(text.text.begin(), text.text.end(), copy);
  copy[width] = '\0';
  *escape = copy;
  return kOk;
}

int32_t CompilePattern(CTrelunBufferPool& pool, std::string_view search, const char* escape, SearchPattern* out) {
  auto* source = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(search.size() + 1)));
  if (source == nullptr) return kOutOfMemory;
  std::copy(search.begin(), search.end(), source);
  source[search.size()] = '\0';
  const auto source_length = static_cast<int32_t>(search.size() + 1);
  int32_t size = 0;
  if (const int code = ConvertLikePattern(source, source_length, escape, false, nullptr, size); code != kOk) {
    return code;
  }
  auto* compiled = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(size)));
  if (compiled == nullptr) return kOutOfMemory;
  if (const int code = ConvertLikePattern(source, source_length, escape, false, compiled, size); code != kOk) {
    return code;
  }
  out->compiled = compiled;
  out->length = size;
  return kOk;
}

// Whether a string node's value matches. Its bytes are read in place when it
// has no escapes, else resolved into `scratch`, which grows as needed.
struct StringReader {
  CTrelunBufferPool& pool;
  char* scratch = nullptr;
  int32_t capacity = 0;

  bool Matches(const char* quoted, int32_t n, const SearchPattern& pattern) {
    const char* bytes = quoted + 1;
    int32_t length = n - 2;
    if (std::find(bytes, bytes + length, '\\') != bytes + length) {
      if (n > capacity) {
        scratch = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(n)));
        capacity = scratch == nullptr ? 0 : n;
        if (scratch == nullptr) return false;
      }
      if (UnquoteJsonText(quoted, n, scratch, &length) != kOk) return false;
      bytes = scratch;
    }
    // The matcher reads an empty text as no text: it gets a lone NUL.
    if (length == 0) return MatchLikePattern("", 1, pattern.compiled, pattern.length, kLikeExactCase) == 0;
    return MatchLikePattern(bytes, length, pattern.compiled, pattern.length, kLikeExactCase) == 0;
  }
};

// Adds the matching strings at or below `top` to `found`; stops after the
// first when `one`.
bool CollectMatches(const CMysqlJson& document, const JsonNode* top, const SearchPattern& pattern, bool one,
                    StringReader& reader, JsonNodeList& found, CTrelunBufferPool& pool) {
  for (const JsonNode* node = top; node != nullptr; node = NextJsonNode(node, top)) {
    if (node->kind != JsonNodeKind::kString) continue;
    if (!reader.Matches(document.Text() + node->value_offset, node->value_length, pattern)) continue;
    if (!AddJsonNode(pool, found, node)) return false;
    if (one) return true;
  }
  return true;
}

// Document order, each value once (paths may cover one value twice).
void SortUnique(JsonNodeList& found) {
  const auto by_offset = [](const JsonNode* a, const JsonNode* b) { return a->value_offset < b->value_offset; };
  std::sort(found.nodes, found.nodes + found.count, by_offset);
  found.count = static_cast<int32_t>(std::unique(found.nodes, found.nodes + found.count) - found.nodes);
}

int32_t WritePaths(const FunctionCall& call, const CMysqlJson& document, const JsonNodeList& found,
                   ValueCell& result) {
  JsonTextBuffer out(call.pool);
  if (found.count > 1) out.Append('[');
  for (int32_t i = 0; i < found.count; ++i) {
    if (i > 0) out.Append(", ", 2);
    JsonTextBuffer path(call.pool);
    AppendJsonNodePath(document.Root(), found.nodes[i], path);
    if (!path.Good()) return kOutOfMemory;
    out.AppendQuoted(path.Data(), path.Length());
  }
  if (found.count > 1) out.Append(']');
  return SetJsonResult(out, result);
}

}  // namespace

int32_t JsonSearchBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  bool all = false;
  if (const int32_t code = ReadOneOrAll(call, args, kModeArgument, &all, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  const ValueCell& search = args[kSearchArgument];
  ArgumentText search_text;
  if (search.IsJsonText()) {
    search_text.text = TextBeforeNul(search);
  } else if (!ReadArgumentText(search, call.pool, search_text)) {
    return NullResult(result);
  }
  ArgumentText escape_text;
  const char* escape = nullptr;
  if (const int32_t code = ReadEscape(call, args, escape_text, &escape); code != kOk) return code;
  SearchPattern pattern;
  if (const int32_t code = CompilePattern(call.pool, search_text.text, escape, &pattern); code != kOk) return code;

  // Every path is read before any search: a later NULL or faulty path
  // decides the answer.
  JsonNodeList tops;
  for (int k = kFirstPathArgument; k < call.count; ++k) {
    JsonPathStep* path = nullptr;
    if (const int32_t code = ReadJsonPath(call, args, k, true, document, &path, &null); code != kOk || null) {
      return code != kOk ? code : NullResult(result);
    }
    JsonNodeList nodes;
    if (MatchJsonPath(call.pool, document.Root(), path, &nodes) != kOk) return kOutOfMemory;
    for (int32_t i = 0; i < nodes.count; ++i) {
      if (!AddJsonNode(call.pool, tops, nodes.nodes[i])) return kOutOfMemory;
    }
  }
  const bool whole = call.count <= kFirstPathArgument;
  if (whole && !AddJsonNode(call.pool, tops, document.Root())) return kOutOfMemory;

  StringReader reader{call.pool};
  JsonNodeList found;
  for (int32_t i = 0; i < tops.count && (all || found.count == 0); ++i) {
    if (!CollectMatches(document, tops.nodes[i], pattern, !all, reader, found, call.pool)) return kOutOfMemory;
  }
  if (found.count == 0) return NullResult(result);
  if (tops.count > 1) SortUnique(found);
  return WritePaths(call, document, found, result);
}

}  // namespace trelun
