// JSON path texts under both languages. Input: a flag byte (bit 0: MySQL's
// language), then the path text.
//
// Invariants:
//  - a parsed path runs from one root step to one end step, with member,
//    index and range steps between; a member's text is a quoted JSON string
//    and its name at most 253 bytes; the stored columns' language makes no
//    wildcard and no range;
//  - a lookup of the path in a stored document answers, reading nothing
//    outside it;
//  - nothing is read past the text (it lies in a buffer of its size).
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json/json_document.h"
#include "core/json/json_key_index.h"
#include "core/json/json_node.h"
#include "core/json/json_path.h"
#include "core/json/json_stored_lookup.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const bool mysql = input.Flag();
  const std::string_view rest = input.Rest();
  std::vector<char> text(rest.begin(), rest.end());
  CTrelunBufferPool pool;
  CTrelunJson base(pool);
  CMysqlJson mysql_rules(pool);
  CTrelunJson& parser = mysql ? mysql_rules : base;
  JsonPathStep* first = nullptr;
  if (parser.ParsePath(text.data(), static_cast<int32_t>(text.size()), &first) != kOk) return 0;
  FUZZ_CHECK(first != nullptr && first->kind == JsonPathStepKind::kRoot, fuzz::PrintHex("path", rest));
  const JsonPathStep* step = first->next;
  for (; step != nullptr && step->kind != JsonPathStepKind::kEnd; step = step->next) {
    FUZZ_CHECK(step->kind == JsonPathStepKind::kMember || step->kind == JsonPathStepKind::kIndex ||
                   step->kind == JsonPathStepKind::kRange,
               fuzz::PrintHex("path", rest));
    if (!mysql) FUZZ_CHECK(step->kind != JsonPathStepKind::kRange && !IsJsonWildcard(*step), fuzz::PrintHex("path", rest));
    if (step->kind == JsonPathStepKind::kMember) {
      FUZZ_CHECK(step->text_length >= 2 && step->text[0] == '"' && step->text[step->text_length - 1] == '"' &&
                     step->name_length <= kMaxJsonNameLength,
                 fuzz::PrintHex("path", rest));
    }
  }
  FUZZ_CHECK(step != nullptr && step->next == nullptr, fuzz::PrintHex("path", rest));

  static const char kDocument[] = R"({"a": [1, {"b": "x"}, [true]], "b c": {"": null}, "a\"": 2})";
  CTrelunJson document(pool);
  FUZZ_CHECK(document.Parse(kDocument, sizeof kDocument - 1) == kOk && document.Normalize() == kOk);
  std::vector<uint8_t> stored(static_cast<size_t>(GetKeyIndexSize(document)));
  WriteJsonKeyIndex(document, stored.data());
  StoredJsonDocument lookup;
  FUZZ_CHECK(lookup.Open(stored.data(), static_cast<uint32_t>(stored.size())) == JsonLookup::kFound);
  StoredJsonValue value{};
  (void)lookup.Find(first, &value);
  int32_t count = 0;
  (void)lookup.CountElements(first, &count);
  return 0;
}
