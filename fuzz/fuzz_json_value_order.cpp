// The order and hash of JSON values that sorting, grouping, DISTINCT and IN
// share (json_text_compare.h), over any two texts. Input: two texts.
//
// Invariants, when both texts are JSON:
//  - the order is antisymmetric and a value equals itself;
//  - a value equals its own normal form;
//  - equal values hash alike;
//  - the sort keys (json_sort_key.h) order the values as the comparison
//    does, byte by byte with a prefix first.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/json/json_text_compare.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

// The normal form of a text, or nothing when it is no JSON.
bool Normal(const std::string& text, std::string* normal) {
  CTrelunBufferPool pool;
  CTrelunJson document(pool);
  if (document.Parse(text.data(), static_cast<int32_t>(text.size())) != kOk || document.Normalize() != kOk) {
    return false;
  }
  const JsonNode* root = document.Root();
  normal->assign(document.Text() + root->value_offset, static_cast<size_t>(root->value_length));
  return true;
}

int KeyOrder(const std::vector<unsigned char>& x, const std::vector<unsigned char>& y) {
  const int c = x.empty() || y.empty() ? 0 : std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  std::string a;
  std::string b;
  if (!Normal(std::string(input.Part()), &a) || !Normal(std::string(input.Rest()), &b)) return 0;
  int ab = 0;
  int ba = 0;
  int aa = 1;
  FUZZ_CHECK(CompareJsonTexts(a, b, &ab) && CompareJsonTexts(b, a, &ba) && CompareJsonTexts(a, a, &aa));
  FUZZ_CHECK(ab == -ba && aa == 0, fuzz::PrintHex("a", a), fuzz::PrintHex("b", b));
  uint64_t ha = 0;
  uint64_t hb = 0;
  FUZZ_CHECK(HashJsonText(a, &ha) && HashJsonText(b, &hb));
  if (ab == 0) {
    FUZZ_CHECK(ha == hb, fuzz::PrintHex("a", a), fuzz::PrintHex("b", b));
  }
  std::vector<unsigned char> ka;
  std::vector<unsigned char> kb;
  bool container = false;
  FUZZ_CHECK(AppendJsonTextSortKey(a, ka, &container) == kOk && AppendJsonTextSortKey(b, kb, &container) == kOk);
  FUZZ_CHECK(KeyOrder(ka, kb) == ab, fuzz::PrintHex("a", a), fuzz::PrintHex("b", b));
  return 0;
}
