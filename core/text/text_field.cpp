#include "core/text/text_field.h"

#include <cstring>

namespace trelun {

std::string_view ReadTextField(const char* field, size_t width) {
  const void* end = std::memchr(field, '\0', width);
  return {field, end == nullptr ? width : static_cast<size_t>(static_cast<const char*>(end) - field)};
}

bool FillTextField(char* field, size_t width, std::string_view text) {
  std::memset(field, 0, width);
  if (text.size() > width || text.find('\0') != std::string_view::npos) return false;
  if (!text.empty()) std::memcpy(field, text.data(), text.size());  // an empty view may hold no pointer
  return true;
}

}  // namespace trelun
