// The order of text: CompareUtf8Text and the collation (CharCompare) that
// keys, predicates and sorting use, and the key hash that must agree with
// it. Input: a flag byte (bit 0: binary / case-sensitive, bit 1: lengths
// count a trailing NUL), then three texts.
//
// Invariants, for any bytes:
//  - antisymmetry: sign(compare(a, b)) == -sign(compare(b, a));
//  - transitivity: a <= b and b <= c give a <= c;
//  - texts the collation calls equal are equal keys, and equal keys hash
//    equally (hash joins and grouping find them together); so do texts
//    that CompareUtf8Text calls equal without the binary rule.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/collation/collation.h"
#include "core/maps/value_key_equal.h"
#include "core/maps/value_key_hash.h"
#include "core/text/text_compare.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

int Sign(int32_t c) { return c == 0 ? 0 : (c < 0 ? -1 : 1); }

// One text as the comparisons take it: a NUL always follows the bytes, and
// the length counts it or not.
struct Text {
  std::string bytes;
  int32_t length;
  const char* data() const { return bytes.c_str(); }
};

Text MakeText(std::string_view bytes, bool count_nul) {
  Text t{std::string(bytes), static_cast<int32_t>(bytes.size() + (count_nul ? 1 : 0))};
  return t;
}

ValueCell KeyCell(const Text& t, bool binary) {
  ValueCell cell{};
  cell.SetStringRef(t.data(), static_cast<uint32_t>(t.length), binary ? kCollationBinary : 0);
  return cell;
}

void Show(const Text& a, const Text& b) {
  fuzz::PrintHex("a", std::string_view(a.bytes));
  fuzz::PrintHex("b", std::string_view(b.bytes));
}

void CheckPair(const Text& a, const Text& b, bool binary) {
  const int plain = Sign(CompareUtf8Text(a.data(), static_cast<size_t>(a.length), b.data(),
                                         static_cast<size_t>(b.length), binary));
  const int plain_back = Sign(CompareUtf8Text(b.data(), static_cast<size_t>(b.length), a.data(),
                                              static_cast<size_t>(a.length), binary));
  FUZZ_CHECK(plain == -plain_back, Show(a, b), std::fprintf(stderr, "  CompareUtf8Text binary %d\n", binary));

  const int32_t kind = binary ? kBinaryColumnKind : 0;
  const int order = Sign(CharCompare(a.data(), a.length, b.data(), b.length, false, kind));
  const int order_back = Sign(CharCompare(b.data(), b.length, a.data(), a.length, false, kind));
  FUZZ_CHECK(order == -order_back, Show(a, b), std::fprintf(stderr, "  CharCompare kind %d\n", kind));

  const ValueCell ka = KeyCell(a, binary);
  const ValueCell kb = KeyCell(b, binary);
  const bool equal_keys = ValueKeyColumnEqual(ka, kb);
  if (order == 0 && a.length > 0 && b.length > 0) FUZZ_CHECK(equal_keys, Show(a, b));
  if (plain == 0 && !binary) {
    FUZZ_CHECK(HashValueKey(&ka, 1) == HashValueKey(&kb, 1), Show(a, b),
               std::fprintf(stderr, "  texts CompareUtf8Text calls equal hash apart\n"));
  }
  if (equal_keys) {
    FUZZ_CHECK(HashValueKey(&ka, 1) == HashValueKey(&kb, 1), Show(a, b),
               std::fprintf(stderr, "  equal keys hash apart (binary %d)\n", binary));
  }
}

void CheckTransitive(const Text& a, const Text& b, const Text& c, bool binary) {
  const int32_t kind = binary ? kBinaryColumnKind : 0;
  auto order = [kind](const Text& x, const Text& y) {
    return Sign(CharCompare(x.data(), x.length, y.data(), y.length, false, kind));
  };
  if (order(a, b) <= 0 && order(b, c) <= 0) {
    FUZZ_CHECK(order(a, c) <= 0, Show(a, b), fuzz::PrintHex("c", std::string_view(c.bytes)));
  }
}

// The padded binary rule of _bin texts: a total order whose equal texts
// are equal keys that hash alike.
void CheckPadded(const Text& a, const Text& b, const Text& c) {
  auto order = [](const Text& x, const Text& y) {
    return Sign(CharCompare(x.data(), x.length, y.data(), y.length, false, kPaddedBinaryColumnKind));
  };
  FUZZ_CHECK(order(a, b) == -order(b, a), Show(a, b));
  if (order(a, b) <= 0 && order(b, c) <= 0) {
    FUZZ_CHECK(order(a, c) <= 0, Show(a, b), fuzz::PrintHex("c", std::string_view(c.bytes)));
  }
  ValueCell ka{};
  ValueCell kb{};
  ka.SetStringRef(a.data(), static_cast<uint32_t>(a.length), kCollationPaddedBinary);
  kb.SetStringRef(b.data(), static_cast<uint32_t>(b.length), kCollationPaddedBinary);
  const bool equal_keys = ValueKeyColumnEqual(ka, kb);
  if (a.length > 0 && b.length > 0) FUZZ_CHECK(equal_keys == (order(a, b) == 0), Show(a, b));
  if (equal_keys) FUZZ_CHECK(HashValueKey(&ka, 1) == HashValueKey(&kb, 1), Show(a, b));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const bool binary = (flags & 1) != 0;
  const bool count_nul = (flags & 2) != 0;
  const Text a = MakeText(input.Part(), count_nul);
  const Text b = MakeText(input.Part(), count_nul);
  const Text c = MakeText(input.Rest(), count_nul);
  CheckPair(a, b, binary);
  CheckPair(a, c, binary);
  CheckTransitive(a, b, c, binary);
  if ((flags & 4) != 0) CheckPadded(a, b, c);
  return 0;
}
