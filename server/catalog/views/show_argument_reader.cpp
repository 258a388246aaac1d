#include "server/catalog/views/show_argument_reader.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// The NUL-terminated name at `handle`: null for handle 0; false when it
// does not end inside the document.
bool NameAt(std::span<const uint8_t> document, uint32_t handle, const char*& name) {
  name = nullptr;
  if (handle == 0) return true;
  if (handle >= document.size()) return false;
  const void* zero = std::memchr(document.data() + handle, 0, document.size() - handle);
  if (zero == nullptr) return false;
  name = reinterpret_cast<const char*>(document.data() + handle);
  return true;
}

}  // namespace

int32_t ReadShowArgument(std::span<const uint8_t> document, SystemViewContext& context) {
  if (document.size() < sizeof(StatementHeadRecord)) return kInvalidData;
  const auto head = LoadRecord<StatementHeadRecord>(document.data());
  if (head.statement_class == static_cast<uint8_t>(StatementClass::kExplain) || head.explain_reference == 0) {
    return kOk;
  }
  if (uint64_t{head.explain_reference} + sizeof(ShowArgument) > document.size()) return kInvalidData;
  const auto argument = LoadRecord<ShowArgument>(document.data() + head.explain_reference);
  const char* object = nullptr;
  const char* database = nullptr;
  const char* heading = nullptr;
  if (!NameAt(document, argument.object_name, object) || !NameAt(document, argument.database_name, database) ||
      !NameAt(document, argument.heading, heading)) {
    return kInvalidData;
  }
  context.show_argument = true;
  context.show_object = object;
  context.show_database = database;
  context.show_kind = argument.kind;
  context.show_heading = heading;
  context.global_scope = argument.kind == kShowKindGlobal;
  return kOk;
}

}  // namespace trelun
