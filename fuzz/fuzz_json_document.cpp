// JSON documents: the parse, the normal form, the writers and the stored
// form. Input: one byte that picks a byte of the stored form to damage,
// then the JSON text.
//
// Invariants:
//  - a text that parses has a normal form that parses again into the same
//    tree and is its own normal form; its pretty form has that normal form;
//  - the stored form is as long as GetKeyIndexSize says, and every value of
//    the tree is found through it at its path, with its kind and its text;
//  - the same values are found through index keys' path steps, and a
//    wildcard step counts the array's elements and reads each of them;
//  - no parse and no lookup reads outside its bytes (each lies in a buffer
//    of exactly its size), also over a stored form with one byte damaged.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_document.h"
#include "core/json/json_key_index.h"
#include "core/json/json_key_path.h"
#include "core/json/json_path.h"
#include "core/json/json_stored_lookup.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

std::string Normal(CTrelunJson& document) {
  return std::string(document.Text(), static_cast<size_t>(document.Length()));
}

// Kind, name, text and count of every node in document order.
std::string Shape(const CTrelunJson& document) {
  std::string out;
  const JsonNode* root = document.Root();
  for (const JsonNode* n = root; n != nullptr; n = NextJsonNode(n, root)) {
    out += std::to_string(static_cast<int>(n->kind)) + "/" + std::to_string(n->member_count) + "/";
    if (n->name != nullptr) out.append(n->name, n->name_length);
    out += "=";
    if (!IsJsonContainer(n->kind)) out.append(document.Text() + n->value_offset, static_cast<size_t>(n->value_length));
    out += ";";
  }
  return out;
}

std::string PathOf(const JsonNode* node) {
  std::string path;
  for (; node->parent != nullptr; node = node->parent) {
    path = (node->parent->kind == JsonNodeKind::kObject ? ".\"" + std::string(node->name, node->name_length) + "\""
                                                         : "[" + std::to_string(node->array_index) + "]") +
           path;
  }
  return "$" + path;
}

// The node's path as key steps: a member step per object member, a
// subscript step per array element; the last array step also read as a
// wildcard at the node's element.
void CheckKeyPath(const CTrelunJson& document, const StoredJsonDocument& sound, const StoredJsonDocument* broken,
                  const JsonNode* node, const StoredJsonValue& expected, CTrelunBufferPool& pool) {
  std::vector<JsonKeyStep> steps;
  for (const JsonNode* n = node; n->parent != nullptr; n = n->parent) {
    JsonKeyStep step{"", 0, kJsonKeyNoSubscript};
    if (n->parent->kind == JsonNodeKind::kObject) {
      // A key path's step without a name is a subscript of its own: the
      // empty name has no key path.
      if (n->name_length == 0) return;
      FUZZ_CHECK(SetJsonKeyStepName(n->name, n->name_length, pool, &step) == kOk);
    } else {
      step.subscript = n->array_index;
    }
    steps.insert(steps.begin(), step);
  }
  const auto count = static_cast<int32_t>(steps.size());
  StoredJsonValue value{};
  FUZZ_CHECK(FindAtJsonKeyPath(sound, steps.data(), count, -1, &value) == JsonLookup::kFound &&
                 value.kind == expected.kind && value.text == expected.text && value.length == expected.length,
             fuzz::PrintHex("text", std::string_view(document.Text(), static_cast<size_t>(document.Length()))));
  ValueCell cell{};
  FUZZ_CHECK(JsonLookupCell(value, pool, cell) == kOk);
  for (const ValueType type : {ValueType::Varchar, ValueType::Int, ValueType::Bigint, ValueType::Double}) {
    FUZZ_CHECK(JsonKeyCell(value, type, pool, cell) == kOk);
  }
  if (node->parent != nullptr && node->parent->kind == JsonNodeKind::kArray) {
    steps.back().subscript = kJsonKeyAnyElement;
    int32_t elements = 0;
    FUZZ_CHECK(CountJsonKeyElements(sound, steps.data(), count, &elements) == JsonLookup::kFound &&
               elements == node->parent->member_count);
    StoredJsonValue element{};
    FUZZ_CHECK(FindAtJsonKeyPath(sound, steps.data(), count, node->array_index, &element) == JsonLookup::kFound &&
               element.text == expected.text && element.length == expected.length);
  }
  if (broken == nullptr) return;
  int32_t elements = 0;
  (void)CountJsonKeyElements(*broken, steps.data(), count, &elements);
  if (FindAtJsonKeyPath(*broken, steps.data(), count, 0, &value) == JsonLookup::kFound) {
    (void)JsonLookupCell(value, pool, cell);
  }
}

void CheckStoredForm(CTrelunJson& document, size_t damage) {
  const int64_t size = GetKeyIndexSize(document);
  std::vector<uint8_t> stored(static_cast<size_t>(size));
  WriteJsonKeyIndex(document, stored.data());
  std::vector<uint8_t> damaged = stored;
  damaged[damage % damaged.size()] ^= 0x5A;
  StoredJsonDocument sound;
  FUZZ_CHECK(sound.Open(stored.data(), static_cast<uint32_t>(stored.size())) == JsonLookup::kFound);
  StoredJsonDocument broken;
  const bool opened = broken.Open(damaged.data(), static_cast<uint32_t>(damaged.size())) == JsonLookup::kFound;
  CTrelunBufferPool pool;
  CMysqlJson parser(pool);
  const JsonNode* root = document.Root();
  for (const JsonNode* n = root; n != nullptr; n = NextJsonNode(n, root)) {
    const std::string path = PathOf(n);
    JsonPathStep* steps = nullptr;
    FUZZ_CHECK(parser.ParsePath(path.data(), static_cast<int32_t>(path.size()), &steps) == kOk,
               fuzz::PrintHex("path", path));
    StoredJsonValue value{};
    FUZZ_CHECK(sound.Find(steps, &value) == JsonLookup::kFound, fuzz::PrintHex("path", path));
    const bool string = n->kind == JsonNodeKind::kString;
    const std::string_view expected(document.Text() + n->value_offset + (string ? 1 : 0),
                                    static_cast<size_t>(n->value_length - (string ? 2 : 0)));
    FUZZ_CHECK(value.kind == n->kind && std::string_view(value.text, static_cast<size_t>(value.length)) == expected,
               fuzz::PrintHex("path", path));
    CheckKeyPath(document, sound, opened ? &broken : nullptr, n, value, pool);
    if (opened) (void)broken.Find(steps, &value);
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const size_t damage = input.Byte();
  const std::string_view rest = input.Rest();
  // The text alone in a buffer of its size, so a read past it is caught.
  std::vector<char> text(rest.begin(), rest.end());
  CTrelunBufferPool pool;
  CTrelunJson document(pool);
  if (document.Parse(text.data(), static_cast<int32_t>(text.size())) != kOk) return 0;
  FUZZ_CHECK(document.Normalize() == kOk);
  const std::string normal = Normal(document);
  CTrelunJson again(pool);
  FUZZ_CHECK(again.Parse(normal.data(), static_cast<int32_t>(normal.size())) == kOk, fuzz::PrintHex("normal", normal));
  FUZZ_CHECK(Shape(again) == Shape(document), fuzz::PrintHex("normal", normal));
  FUZZ_CHECK(again.Normalize() == kOk && Normal(again) == normal, fuzz::PrintHex("normal", normal));
  const char* pretty = nullptr;
  int32_t pretty_length = 0;
  FUZZ_CHECK(document.WritePrettyText(&pretty, &pretty_length) == kOk);
  CTrelunJson from_pretty(pool);
  FUZZ_CHECK(from_pretty.Parse(pretty, pretty_length) == kOk && from_pretty.Normalize() == kOk &&
                 Normal(from_pretty) == normal,
             fuzz::PrintHex("pretty", std::string_view(pretty, static_cast<size_t>(pretty_length))));
  CheckStoredForm(document, damage);
  return 0;
}
