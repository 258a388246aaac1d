// A variable name as a client writes it after @@, read in every scope and
// form against a system file whose header bytes come from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/views/system_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  static std::vector<uint8_t> file(static_cast<size_t>(kSystemFirstBlockOffset));
  if (size == 0) return 0;
  // The first byte picks scope and form; header words follow the name.
  const uint8_t mode = data[0];
  std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = name.find('\0');
  if (split != std::string_view::npos) {
    const std::string_view rest = name.substr(split + 1);
    std::memcpy(file.data() + 900, rest.data(), rest.size() < 15000 ? rest.size() : 15000);
    name = name.substr(0, split);
  }
  SystemFileImage image(file.data(), file.size());
  CTrelunBufferPool pool;
  ValueCell cell{};
  const auto scope = (mode & 1) != 0 ? VariableScope::kGlobal : VariableScope::kSession;
  (void)GetSystemVariableValue(pool, &image, nullptr, name, cell, scope, (mode & 2) != 0);
  if (cell.type == ValueType::Varchar && cell.length > 0) {
    volatile char last = cell.Text()[cell.length - 1];  // the terminating zero is readable
    (void)last;
  }
  std::memset(file.data() + 900, 0, 15000);
  return 0;
}
