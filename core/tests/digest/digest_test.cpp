/*
 * Checks the SHA-1 and MD5 classes against published digests and against each other's ways of
 * being fed. Helpers run one whole input through Update and a final call and return lowercase hex,
 * so that the tests compare text. The split-update test takes those one-shot results as its
 * reference, which the vector tests have tied to known values. The last two tests cover reuse of
 * an object after its final call and the nested SHA-1.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/digest/md5_digest.h"
#include "core/digest/sha1_digest.h"

namespace trelun {
namespace {

std::string Hex(const unsigned char* bytes, size_t n) {
  std::string out;
  // Two hex digits and the terminating NUL; %02x keeps the leading zero, so byte 0x0a gives "0a"
  // and 20 bytes give 40 characters.
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

std::string Sha1Hex(std::string_view input) {
  Sha1Digest digest;
  digest.Update(input.data(), input.size());
  unsigned char out[kSha1DigestSize];
  digest.Final(out);
  return Hex(out, sizeof out);
}

std::string Md5Hex(std::string_view input) {
  Md5Digest digest;
  digest.Update(input.data(), input.size());
  char out[kMd5HexSize];
  digest.FinalHex(out);
  return std::string(out);
}

// 56 bytes: the padding no longer fits the block, so a second one follows.
constexpr std::string_view kFiftySix = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct Vector {
  std::string_view input;
  const char* expected;
};

TEST(Sha1Digest, ReproducesTheFipsVectors) {
  // With the 0x80 byte and the 8-byte length, 56 + 1 + 8 = 65 bytes, one more than a 64-byte block
  // holds.
  static_assert(kFiftySix.size() == 56);
  const Vector vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {kFiftySix, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(Sha1Hex(v.input), v.expected) << v.input;
  // 1,000,000 is 15625 * 64, so the data ends on a block boundary and the padding takes a block of
  // its own.
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Md5Digest, ReproducesTheRfcVectors) {
  const Vector vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {kFiftySix, "8215ef0796a20bcaaae116d3876c664a"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(Md5Hex(v.input), v.expected) << v.input;
}

TEST(Digests, SplitUpdatesGiveTheDigestOfOneUpdate) {
  const std::string input = std::string(kFiftySix) + std::string(100, 'x');
  // The input is 156 bytes. Cuts 0 and 156 make one of the updates empty, 55 and 56 lie on both
  // sides of the padding limit, and 63 to 65 surround the block boundary.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, input.size()}) {
    Sha1Digest sha;
    sha.Update(input.data(), cut);
    sha.Update(input.data() + cut, input.size() - cut);
    unsigned char sha_out[kSha1DigestSize];
    sha.Final(sha_out);
    EXPECT_EQ(Hex(sha_out, sizeof sha_out), Sha1Hex(input)) << cut;

    Md5Digest md5;
    md5.Update(input.data(), cut);
    md5.Update(input.data() + cut, input.size() - cut);
    char md5_out[kMd5HexSize];
    md5.FinalHex(md5_out);
    EXPECT_EQ(std::string(md5_out), Md5Hex(input)) << cut;
  }
}

TEST(Digests, FinalStartsOver) {
  Md5Digest md5;
  char first[kMd5HexSize];
  char second[kMd5HexSize];
  md5.Update("abc", 3);
  md5.FinalHex(first);
  // No reset comes between: the digests agree only if FinalHex put the state back to its start.
  md5.Update("abc", 3);
  md5.FinalHex(second);
  EXPECT_STREQ(first, second);
  EXPECT_EQ(second[32], '\0');
}

TEST(DoubleSha1, IsTheDigestOfTheDigest) {
  unsigned char out[kSha1DigestSize];
  // The second pass hashes the 20 raw bytes of the first digest, not its hex text.
  DoubleSha1("abc", 3, out);
  EXPECT_EQ(Hex(out, sizeof out), "0d3ced9bec10a777aec23ccc353a8c08a633045e");
}

}  // namespace
}  // namespace trelun
