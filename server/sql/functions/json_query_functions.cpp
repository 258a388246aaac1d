#include <charconv>

#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_key_index.h"
#include "core/json/json_path_match.h"
#include "core/json/json_value_compare.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/json_arguments.h"
#include "server/sql/functions/json_functions.h"

namespace trelun {

namespace {

int32_t IntResult(int64_t value, ValueCell& result) {
  ReplaceValue(result, IntCell(static_cast<int32_t>(value)));
  return kOk;
}

// The one value a path without wildcards names in a document, or null.
[[nodiscard]] int32_t FindOne(const FunctionCall& call, const ValueCell* args, int index, CMysqlJson& document,
                              const JsonNode** found, bool* null) {
  *found = nullptr;
  JsonPathStep* path = nullptr;
  if (const int32_t code = ReadJsonPath(call, args, index, false, document, &path, null); code != kOk || *null) {
    return code;
  }
  JsonNodeList nodes;
  if (MatchJsonPath(call.pool, document.Root(), path, &nodes) != kOk) return kOutOfMemory;
  if (nodes.count > 0) *found = nodes.nodes[0];
  return kOk;
}

// The document of args[0] and, when the call has a path at `path_index`,
// the value it names (null when missing); the whole document otherwise.
[[nodiscard]] int32_t DocumentTarget(const FunctionCall& call, const ValueCell* args, int path_index,
                                     CMysqlJson& document, const JsonNode** target, bool* null) {
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, null); code != kOk || *null) return code;
  *target = document.Root();
  if (path_index >= call.count || args[path_index].type == ValueType::AbsentOperand) return kOk;
  return FindOne(call, args, path_index, document, target, null);
}

const char* TypeName(const JsonNode& node, const char* text) {
  switch (node.kind) {
    case JsonNodeKind::kObject: return "OBJECT";
    case JsonNodeKind::kArray: return "ARRAY";
    case JsonNodeKind::kString: return "STRING";
    case JsonNodeKind::kBoolean: return "BOOLEAN";
    case JsonNodeKind::kNull: return "NULL";
    case JsonNodeKind::kDecimal: return "DOUBLE";
    default: break;
  }
  // An integer beyond 64 bits is a DOUBLE, beyond the signed range unsigned.
  const char* digits = text + node.value_offset;
  const char* end = digits + node.value_length;
  int64_t i = 0;
  const auto as_signed = std::from_chars(digits, end, i);
  if (as_signed.ec == std::errc{} && as_signed.ptr == end) return "INTEGER";
  uint64_t u = 0;
  const auto as_unsigned = std::from_chars(digits, end, u);
  if (as_unsigned.ec == std::errc{} && as_unsigned.ptr == end) return "UNSIGNED INTEGER";
  return "DOUBLE";
}

// Levels of the deepest value below `root` (a scalar or an empty
// container is 1 deep).
int32_t Depth(const JsonNode* root) {
  int32_t deepest = 1;
  int32_t level = 1;
  const JsonNode* node = root;
  while (node != nullptr) {
    if (node->first_child != nullptr) {
      node = node->first_child;
      if (++level > deepest) deepest = level;
      continue;
    }
    while (node != root && node->next_sibling == nullptr) {
      node = node->parent;
      --level;
    }
    node = node == root ? nullptr : node->next_sibling;
  }
  return deepest;
}

}  // namespace

int32_t JsonExtractBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  // More than one path, or a path that may name several values, gives the
  // array of everything named.
  bool wrap = call.count > 2;
  JsonNodeList all;
  for (int k = 1; k < call.count; ++k) {
    JsonPathStep* path = nullptr;
    if (const int32_t code = ReadJsonPath(call, args, k, true, document, &path, &null); code != kOk || null) {
      return code != kOk ? code : NullResult(result);
    }
    wrap = wrap || JsonPathHasWildcard(path);
    JsonNodeList nodes;
    if (MatchJsonPath(call.pool, document.Root(), path, &nodes) != kOk) return kOutOfMemory;
    for (int32_t i = 0; i < nodes.count; ++i) {
      if (!AddJsonNode(call.pool, all, nodes.nodes[i])) return kOutOfMemory;
    }
  }
  if (all.count == 0) return NullResult(result);
  if (!wrap) return SetJsonValueResult(call.pool, all.nodes[0], document.Text(), result);
  JsonTextBuffer out(call.pool);
  out.Append('[');
  for (int32_t i = 0; i < all.count; ++i) {
    if (i > 0) out.Append(", ", 2);
    out.Append(document.Text() + all.nodes[i]->value_offset, all.nodes[i]->value_length);
  }
  out.Append(']');
  return SetJsonResult(out, result);
}

int32_t JsonTypeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  return SetPoolText(call.pool, TypeName(*document.Root(), document.Text()), result);
}

int32_t JsonValidBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const ValueCell& v = args[0];
  if (IsMissing(v)) return NullResult(result);
  if (v.IsJsonText()) return IntResult(1, result);
  if (v.type != ValueType::Varchar && v.type != ValueType::Blob) return IntResult(0, result);
  CMysqlJson document(call.pool);
  const std::string_view text(v.Text() == nullptr ? "" : v.Text(), v.Text() == nullptr ? 0 : v.length);
  const size_t nul = text.find('\0');
  const int32_t code = document.Parse(text.data(), static_cast<int32_t>(nul == std::string_view::npos ? text.size() : nul));
  if (code == kOutOfMemory) return code;
  return IntResult(code == kOk ? 1 : 0, result);
}

int32_t JsonLengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  const JsonNode* target = nullptr;
  bool null = false;
  if (const int32_t code = DocumentTarget(call, args, 1, document, &target, &null); code != kOk) return code;
  if (null || target == nullptr) return NullResult(result);
  return IntResult(IsJsonContainer(target->kind) ? target->member_count : 1, result);
}

int32_t JsonDepthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  return IntResult(Depth(document.Root()), result);
}

int32_t JsonKeysBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  const JsonNode* target = nullptr;
  bool null = false;
  if (const int32_t code = DocumentTarget(call, args, 1, document, &target, &null); code != kOk) return code;
  if (null || target == nullptr || target->kind != JsonNodeKind::kObject) return NullResult(result);
  JsonTextBuffer out(call.pool);
  out.Append('[');
  for (const JsonNode* m = target->first_child; m != nullptr; m = m->next_sibling) {
    if (m != target->first_child) out.Append(", ", 2);
    out.Append('"');
    out.Append(m->name, m->name_length);
    out.Append('"');
  }
  out.Append(']');
  return SetJsonResult(out, result);
}

int32_t JsonContainsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  CMysqlJson candidate(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  if (const int32_t code = ReadJsonDocument(call, args, 1, candidate, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  const JsonNode* target = document.Root();
  if (call.count > 2 && args[2].type != ValueType::AbsentOperand) {
    if (const int32_t code = FindOne(call, args, 2, document, &target, &null); code != kOk) return code;
    if (null || target == nullptr) return NullResult(result);
  }
  const bool contains = JsonContains({target, document.Text()}, {candidate.Root(), candidate.Text()}, call.pool);
  return IntResult(contains ? 1 : 0, result);
}

int32_t JsonContainsPathBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  bool all = false;
  if (const int32_t code = ReadOneOrAll(call, args, 1, &all, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  // Every path is read (a later one may be NULL or no path) before the
  // answer is known.
  bool any = false;
  bool every = true;
  for (int k = 2; k < call.count; ++k) {
    JsonPathStep* path = nullptr;
    if (const int32_t code = ReadJsonPath(call, args, k, true, document, &path, &null); code != kOk || null) {
      return code != kOk ? code : NullResult(result);
    }
    JsonNodeList nodes;
    if (MatchJsonPath(call.pool, document.Root(), path, &nodes) != kOk) return kOutOfMemory;
    any = any || nodes.count > 0;
    every = every && nodes.count > 0;
  }
  return IntResult((all ? every : any) ? 1 : 0, result);
}

// The bytes this server stores for the document: its key index and its
// text in normal form (a JSON column's value as stored; a text as it would
// be).
int32_t JsonStorageSizeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  return IntResult(GetKeyIndexSize(document), result);
}

}  // namespace trelun
