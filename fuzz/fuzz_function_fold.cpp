// Folds an expression over statement records made of the input: the first
// four bytes (little-endian) name the root node's offset, the rest becomes
// the document's records. No offset, length or count in the records may
// make folding read outside the document, loop forever or crash.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/document/base_bson.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/functions/function_folding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size < 4 || size > 0x10000) return 0;
  uint32_t root;
  std::memcpy(&root, data, sizeof root);
  CBaseBson document;
  uint32_t offset = 0;
  uint8_t* place = nullptr;
  if (document.AllocBuffer(static_cast<uint32_t>(size), offset, place) != 0 || place == nullptr) return 0;
  std::memcpy(place, data, size);
  CTrelunBufferPool pool;
  ValueCell result{};
  (void)EvaluateFunctionNode(document, pool, root, result, &ServerCallFolder());
  return 0;
}
