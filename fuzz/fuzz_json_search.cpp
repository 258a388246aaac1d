// JSON_SEARCH, JSON_MERGE_PATCH and JSON_STORAGE_SIZE over any documents,
// patterns, escapes and paths. Input: one byte that picks the function, one
// that picks 'one' or 'all' and whether an escape text is given, then
// texts: the document, then the search text, the escape and paths
// (JSON_SEARCH) or further documents (JSON_MERGE_PATCH).
//
// Invariants:
//  - a call either refuses or answers NULL or its result type;
//  - a JSON_SEARCH result is a JSON string, or with 'all' an array of them,
//    and every path in it names, through JSON_EXTRACT, a string of the
//    document; with 'one' there is exactly one;
//  - a JSON_MERGE_PATCH result parses and is its own normal form, and a
//    last patch that is no object is the result;
//  - JSON_STORAGE_SIZE is the size of the stored form a JSON column keeps.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/json/json_stored_value.h"
#include "core/json/json_value_text.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/json_call.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr uint8_t kSearch = 124;
constexpr uint8_t kMergePatch = 119;
constexpr uint8_t kStorageSize = 128;
constexpr uint8_t kExtract = 106;
constexpr uint8_t kCodes[] = {kSearch, kMergePatch, kStorageSize};

ValueCell Text(const std::string& text) {
  return BytesCell(ValueType::Varchar, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

std::string TextOf(const ValueCell& cell) { return std::string(TextBeforeNul(cell)); }

ValueCell Call(CTrelunBufferPool& pool, uint8_t code, const std::vector<ValueCell>& args, int32_t* code_out) {
  const FunctionArgList list{static_cast<uint8_t>(args.size()), 0, 0, 0};
  ValueCell result{};
  *code_out = CallJsonFunction(pool, code, list, args.data(), result, nullptr, 0);
  return result;
}

// The text of a document in normal form, or nothing when it is no JSON.
bool NormalForm(CTrelunBufferPool& pool, const std::string& text, std::string* normal, JsonNodeKind* kind) {
  CMysqlJson document(pool);
  if (document.Parse(text.data(), static_cast<int32_t>(text.size())) != kOk || document.Normalize() != kOk) {
    return false;
  }
  const JsonNode* root = document.Root();
  normal->assign(document.Text() + root->value_offset, static_cast<size_t>(root->value_length));
  *kind = root->kind;
  return true;
}

void CheckSearch(CTrelunBufferPool& pool, const std::string& document, bool all, const ValueCell& result) {
  FUZZ_CHECK(result.IsJsonText());
  const std::string text = TextOf(result);
  CMysqlJson paths(pool);
  FUZZ_CHECK(paths.Parse(text.data(), static_cast<int32_t>(text.size())) == kOk, fuzz::PrintHex("result", text));
  const JsonNode* root = paths.Root();
  FUZZ_CHECK(root->kind == JsonNodeKind::kString || (all && root->kind == JsonNodeKind::kArray),
             fuzz::PrintHex("result", text));
  const JsonNode* first = root->kind == JsonNodeKind::kArray ? root->first_child : root;
  FUZZ_CHECK(first != nullptr, fuzz::PrintHex("result", text));
  for (const JsonNode* path = first; path != nullptr; path = path == root ? nullptr : path->next_sibling) {
    FUZZ_CHECK(path->kind == JsonNodeKind::kString, fuzz::PrintHex("result", text));
    std::string unquoted(static_cast<size_t>(path->value_length), '\0');
    int32_t length = 0;
    FUZZ_CHECK(UnquoteJsonText(paths.Text() + path->value_offset, path->value_length, unquoted.data(), &length) ==
               kOk);
    unquoted.resize(static_cast<size_t>(length));
    int32_t called = kOk;
    const ValueCell found = Call(pool, kExtract, {Text(document), Text(unquoted)}, &called);
    FUZZ_CHECK(called == kOk && found.IsJsonText(), fuzz::PrintHex("path", unquoted));
    const std::string value = TextOf(found);
    FUZZ_CHECK(!value.empty() && value[0] == '"', fuzz::PrintHex("path", unquoted), fuzz::PrintHex("value", value));
  }
}

void CheckMergePatch(CTrelunBufferPool& pool, const std::string& last_patch, const ValueCell& result) {
  FUZZ_CHECK(result.IsJsonText());
  const std::string text = TextOf(result);
  std::string normal;
  JsonNodeKind kind{};
  FUZZ_CHECK(NormalForm(pool, text, &normal, &kind) && normal == text, fuzz::PrintHex("result", text));
  std::string patch;
  if (NormalForm(pool, last_patch, &patch, &kind) && kind != JsonNodeKind::kObject) {
    FUZZ_CHECK(patch == text, fuzz::PrintHex("result", text), fuzz::PrintHex("last patch", patch));
  }
}

void CheckStorageSize(CTrelunBufferPool& pool, const std::string& document, const ValueCell& result) {
  FUZZ_CHECK(result.type == ValueType::Int);
  // A text cell ends at its first NUL.
  const std::string text = document.substr(0, document.find('\0'));
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  FUZZ_CHECK(MakeStoredJsonValue(pool, text.data(), static_cast<int32_t>(text.size()), &bytes, &size) == kOk,
             fuzz::PrintHex("document", text));
  FUZZ_CHECK(static_cast<uint32_t>(result.Int()) == size);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t code = kCodes[input.Byte() % std::size(kCodes)];
  const uint8_t mode = input.Byte();
  const bool all = (mode & 1) != 0;
  std::vector<std::string> texts;  // what the cells point into
  texts.reserve(16);
  texts.emplace_back(input.Part());
  if (code == kSearch) texts.emplace_back(all ? "all" : "one");
  while (!input.Empty() && texts.size() < 10 && code != kStorageSize) texts.emplace_back(input.Part());
  if (code == kSearch && texts.size() < 3) texts.emplace_back("%");
  if (code == kMergePatch && texts.size() < 2) texts.emplace_back("{}");
  std::vector<ValueCell> args;
  for (const std::string& text : texts) args.push_back(Text(text));
  // The escape: a NULL or absent one when the mode says so.
  if (code == kSearch && args.size() > 3 && (mode & 2) != 0) args[3] = NullCell();

  CTrelunBufferPool pool;
  int32_t called = kOk;
  const ValueCell result = Call(pool, code, args, &called);
  if (called != kOk || result.type == ValueType::Null) return 0;
  if (code == kSearch) CheckSearch(pool, texts[0], all, result);
  if (code == kMergePatch) CheckMergePatch(pool, texts.back(), result);
  if (code == kStorageSize) CheckStorageSize(pool, texts[0], result);
  return 0;
}
