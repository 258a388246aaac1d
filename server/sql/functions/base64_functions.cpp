/*
 * Converts an argument's bytes to or from Base64, writing straight into a result text that is
 * allocated first. Encoding knows its exact size beforehand, while decoding reserves an upper
 * bound and shortens the result afterwards.
 */
#include "server/sql/functions/base64_functions.h"

#include "core/common/result_codes.h"
#include "core/text/base64_text.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {

int32_t ToBase64Body(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText input;
  if (!ReadArgumentText(args[0], call.pool, input)) return NullResult(result);
  char* text = nullptr;
  const size_t size = Base64EncodedSize(input.text.size());
  const int32_t code = StartResultText(call, size, false, result, text);
  // The pointer decides, not the code: an oversized result is already NULL with kOk here.
  if (text == nullptr) return code;
  Base64Encode(reinterpret_cast<const unsigned char*>(input.text.data()), input.text.size(), text);
  return code;
}

int32_t FromBase64Body(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText input;
  if (!ReadArgumentText(args[0], call.pool, input)) return NullResult(result);
  char* bytes = nullptr;
  const int32_t code = StartResultText(call, Base64DecodedBound(input.text.size()), true, result, bytes);
  if (bytes == nullptr) return code;
  size_t size = 0;
  if (!Base64Decode(input.text.data(), input.text.size(), reinterpret_cast<unsigned char*>(bytes), size)) {
    // The result cell already refers to the reserved text, so it has to be replaced by NULL.
    return NullResult(result);
  }
  // The result text was made for the most the input could decode to.
  bytes[size] = '\0';
  // For 3 decoded bytes the length becomes 4, as it includes the NUL.
  result.length = static_cast<uint32_t>(size + 1);
  return code;
}

}  // namespace trelun
