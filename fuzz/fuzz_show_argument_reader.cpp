// The SHOW argument of a statement document, as a view's producer reads it.
// Input: the document's bytes (its head first).
//
// Invariants:
//  - the reader reads only inside the document (the sanitizers watch an
//    exact-size copy) and answers kOk or kInvalidData;
//  - a name it hands on (object, database, heading) ends inside the document.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/views/show_argument_reader.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

void CheckName(const char* name, const std::vector<uint8_t>& document) {
  if (name == nullptr) return;
  const auto* begin = reinterpret_cast<const char*>(document.data());
  FUZZ_CHECK(name >= begin && name < begin + document.size());
  FUZZ_CHECK(std::memchr(name, 0, static_cast<size_t>(begin + document.size() - name)) != nullptr);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  const std::vector<uint8_t> document(data, data + size);
  SystemViewContext context;
  const int32_t code = ReadShowArgument(document, context);
  FUZZ_CHECK(code == kOk || code == kInvalidData);
  if (code != kOk) {
    FUZZ_CHECK(!context.show_argument);
    return 0;
  }
  CheckName(context.show_object, document);
  CheckName(context.show_database, document);
  CheckName(context.show_heading, document);
  return 0;
}
