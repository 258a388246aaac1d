#include <cstdlib>
#include <cstring>
#include <new>

#include "server/catalog/load/load_context.h"

namespace trelun {

ExpressionWriteBack::~ExpressionWriteBack() {
  for (const Item& item : items_) std::free(item.copy);
}

uint8_t* ExpressionWriteBack::Add(uint8_t* stored, int32_t length) {
  if (length <= 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, stored, static_cast<size_t>(length));
  try {
    items_.push_back(Item{stored, copy, length});
  } catch (const std::bad_alloc&) {
    std::free(copy);
    return nullptr;
  }
  return copy;
}

void ExpressionWriteBack::Apply() const {
  for (const Item& item : items_) std::memcpy(item.stored, item.copy, static_cast<size_t>(item.length));
}

}  // namespace trelun
