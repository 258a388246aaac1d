// The key-length bound as MySQL 5.7 counts it: characters times the widest
// character of the column's character set, per part and in all.
#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "core/encoding/key_length_limit.h"

namespace trelun {
namespace {

// MySQL's column type codes.
constexpr uint8_t kVarchar = 15, kBlob = 252, kInt = 3, kBigint = 8;
// MySQL collation ids, each giving its character set. The widest characters take 3, 4, 1, 2 and 1
// bytes, so 3072 bytes hold 1024 characters in utf8, 768 in utf8mb4 and 1536 in gbk.
constexpr uint8_t kUtf8 = 33, kUtf8mb4 = 45, kLatin1 = 8, kGbk = 28, kBinary = 63;

struct Case {
  const char* what;
  std::vector<KeyPartShape> parts;
  bool unique;
  int32_t code;
  // One entry per part, in characters, or bytes for binary. 0 means the part has no prefix and is
  // keyed whole.
  std::vector<int32_t> prefixes;  // after the call
  bool cut;
};

TEST(KeyLengthLimit, PartsAndWholeKeysAreBoundAt3072BytesOfTheirCharacterSets) {
  // Only a single part of a plain key is cut. A unique key is refused instead, since a shortened
  // one would compare just the start of the values. The sum isn't cut either: (512 + 513) * 3 =
  // 3075 is refused. When a cut part plus an INT is too long, the prefixes stay 0 and cut stays
  // false, so a refusal leaves no trace of the cut.
  const Case cases[] = {
      {"utf8 VARCHAR(1024) fills the bound", {{kVarchar, kUtf8, false, 1024, 0}}, true, kOk, {0}, false},
      {"utf8 VARCHAR(1025) unique", {{kVarchar, kUtf8, false, 1025, 0}}, true, kKeySizeInvalid, {0}, false},
      {"utf8 VARCHAR(2000) plain is cut", {{kVarchar, kUtf8, false, 2000, 0}}, false, kOk, {1024}, true},
      {"0 counts as utf8", {{kVarchar, 0, false, 2000, 0}}, false, kOk, {1024}, true},
      {"utf8mb4 cuts at 768", {{kVarchar, kUtf8mb4, false, 800, 0}}, false, kOk, {768}, true},
      {"gbk cuts at 1536", {{kVarchar, kGbk, false, 2000, 0}}, false, kOk, {1536}, true},
      {"latin1 3000 fits", {{kVarchar, kLatin1, false, 3000, 0}}, true, kOk, {0}, false},
      {"binary 4000 is cut by bytes", {{kVarchar, kBinary, true, 4000, 0}}, false, kOk, {3072}, true},
      {"a prefix counts, not the column", {{kBlob, kUtf8, false, 65535, 1000}}, true, kOk, {1000}, false},
      {"a long TEXT prefix is cut", {{kBlob, kUtf8, false, 65535, 2000}}, false, kOk, {1024}, true},
      {"two halves fill it", {{kVarchar, kUtf8, false, 512, 0}, {kVarchar, kUtf8, false, 512, 0}}, false, kOk,
       {0, 0}, false},
      {"one character more in all", {{kVarchar, kUtf8, false, 512, 0}, {kVarchar, kUtf8, false, 513, 0}}, false,
       kKeySizeInvalid, {0, 0}, false},
      {"a cut part and an INT pass it in all", {{kVarchar, kUtf8, false, 2000, 0}, {kInt, 0, false, 11, 0}}, false,
       kKeySizeInvalid, {0, 0}, false},
      {"numbers alone", {{kInt, 0, false, 11, 0}, {kBigint, 0, false, 20, 0}}, true, kOk, {0, 0}, false},
  };
  for (const Case& c : cases) {
    // FitKeyLength writes the shortened prefixes into the parts, so it gets a copy.
    std::vector<KeyPartShape> parts = c.parts;
    bool cut = false;
    EXPECT_EQ(FitKeyLength(parts.data(), static_cast<int32_t>(parts.size()), c.unique, &cut), c.code) << c.what;
    EXPECT_EQ(cut, c.cut) << c.what;
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].prefix, c.prefixes[i]) << c.what << " part " << i;
  }
}

}  // namespace
}  // namespace trelun
