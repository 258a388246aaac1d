#include "server/sql/functions/digest_functions.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/digest/digest_hex.h"
#include "core/digest/sha1_digest.h"
#include "core/digest/sha2_digest.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {

int32_t Sha1Body(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText input;
  if (!ReadArgumentText(args[0], call.pool, input)) return NullResult(result);
  Sha1Digest digest;
  digest.Update(input.text.data(), input.text.size());
  unsigned char bytes[kSha1DigestSize];
  digest.Final(bytes);
  char hex[2 * kSha1DigestSize + 1];
  WriteDigestHex(bytes, kSha1DigestSize, hex);
  return SetPoolText(call.pool, std::string_view(hex, 2 * kSha1DigestSize), result);
}

int32_t Sha2Body(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText input;
  int64_t bits = 0;
  if (!ReadArgumentText(args[0], call.pool, input) || !ReadArgumentInteger(args[1], call.pool, bits)) {
    return NullResult(result);
  }
  if (bits == 0) bits = 256;
  if (bits != 224 && bits != 256 && bits != 384 && bits != 512) return NullResult(result);
  unsigned char bytes[kSha2LargestDigest];
  const size_t size = Sha2Digest(static_cast<int>(bits), input.text.data(), input.text.size(), bytes);
  char hex[2 * kSha2LargestDigest + 1];
  WriteDigestHex(bytes, size, hex);
  return SetPoolText(call.pool, std::string_view(hex, 2 * size), result);
}

}  // namespace trelun
