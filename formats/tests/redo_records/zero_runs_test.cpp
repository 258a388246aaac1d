// The packed form of statement records: what goes in comes out byte for
// byte, runs of zeros shrink to two bytes a run, and tokens that do not
// fill the document exactly are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "formats/redo_zero_runs.h"

namespace trelun::formats {
namespace {

std::vector<uint8_t> Pack(const std::vector<std::vector<uint8_t>>& pieces) {
  size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  std::vector<uint8_t> out(ZeroRunPackedBound(static_cast<uint32_t>(total)) + 1, 0xEE);
  ZeroRunPacker packer(out.data());
  for (const auto& piece : pieces) packer.Add(piece);
  const uint32_t size = packer.Finish();
  EXPECT_LE(size, ZeroRunPackedBound(static_cast<uint32_t>(total)));
  EXPECT_EQ(out[ZeroRunPackedBound(static_cast<uint32_t>(total))], 0xEE) << "wrote past its bound";
  out.resize(size);
  return out;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& pieces) {
  std::vector<uint8_t> all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }
std::vector<uint8_t> Bytes(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

TEST(ZeroRuns, PiecesComeBackByteForByte) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> pieces;
    size_t packed;  // 0: not checked
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0},
      {"one byte", {{7}}, 2},
      {"one zero", {{0}}, 2},
      {"three zeros stay in the literal", {{1, 0, 0, 0, 2}}, 6},
      {"four zeros are a run", {{1, 0, 0, 0, 0, 2}}, 6},
      {"a run of 654 between text", {Bytes(10, 'a'), Zeros(654), Bytes(10, 'b')}, 11 + 2 + 11},
      {"a run across pieces", {{5, 0, 0}, {0, 0}, {0, 6}}, 2 + 2 + 2},
      {"the longest run", {Zeros(0x8000)}, 2},
      {"one zero past the longest run", {Zeros(0x8001)}, 4},
      {"the longest literal", {Bytes(128, 9)}, 129},
      {"one past the longest literal", {Bytes(129, 9)}, 131},
      {"zeros at the end", {Bytes(3, 1), Zeros(40)}, 4 + 2},
      {"empty pieces between", {{}, {1}, {}, Zeros(5), {}}, 2 + 2},
      {"a long run", {Zeros(100000), Bytes(1, 3)}, 4 * 2 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> packed = Pack(c.pieces);
    if (c.packed != 0) {
      EXPECT_EQ(packed.size(), c.packed);
    }
    const std::vector<uint8_t> plain = Joined(c.pieces);
    std::vector<uint8_t> back(plain.size(), 0xAB);
    ASSERT_TRUE(UnpackZeroRuns(packed, back));
    EXPECT_EQ(back, plain);
  }
}

TEST(ZeroRuns, RandomDocumentsComeBackAndStayInTheirBound) {
  std::mt19937 random(86);
  for (int round = 0; round < 500; ++round) {
    std::vector<std::vector<uint8_t>> pieces(1 + random() % 4);
    for (auto& piece : pieces) {
      const size_t runs = random() % 20;
      for (size_t r = 0; r < runs; ++r) {
        const size_t length = random() % 3 == 0 ? random() % 600 : random() % 8;
        const bool zero = random() % 2 == 0;
        for (size_t i = 0; i < length; ++i) piece.push_back(zero ? 0 : static_cast<uint8_t>(1 + random() % 255));
      }
    }
    const std::vector<uint8_t> packed = Pack(pieces);
    const std::vector<uint8_t> plain = Joined(pieces);
    std::vector<uint8_t> back(plain.size());
    ASSERT_TRUE(UnpackZeroRuns(packed, back)) << round;
    ASSERT_EQ(back, plain) << round;
  }
}

TEST(ZeroRuns, TokensThatDoNotFillTheDocumentExactlyAreRefused) {
  const std::vector<uint8_t> packed = Pack({{1, 2, 3}, Zeros(50), {4}});  // 54 bytes
  struct Case {
    const char* name;
    std::vector<uint8_t> tokens;
    size_t out;
  };
  std::vector<uint8_t> cut_literal = packed;
  cut_literal.resize(2);
  std::vector<uint8_t> cut_run = {0x80};
  const std::vector<Case> cases = {
      {"document longer than the tokens", packed, 55},
      {"document shorter than the tokens", packed, 53},
      {"literal cut short", cut_literal, 3},
      {"run without its second byte", cut_run, 1},
      {"run past the document", {0x80, 0x09}, 5},
      {"literal past the document", {0x02, 1, 2, 3}, 2},
      {"no tokens for a document", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.out);
    EXPECT_FALSE(UnpackZeroRuns(c.tokens, out));
  }
  std::vector<uint8_t> exact(54);
  EXPECT_TRUE(UnpackZeroRuns(packed, exact));
  std::vector<uint8_t> none;
  EXPECT_TRUE(UnpackZeroRuns({}, none));
}

}  // namespace
}  // namespace trelun::formats
