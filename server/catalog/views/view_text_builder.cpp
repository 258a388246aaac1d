/*
 * Builds a zero-terminated text piece by piece; appended bytes pass through Reserve, which moves
 * the text to a larger pool block when needed, and after one failed allocation later appends
 * change nothing.
 */
#include "server/catalog/views/view_text_builder.h"

#include <charconv>
#include <cstring>

#include "core/memory/arena_pool.h"

namespace trelun {

bool ViewTextBuilder::Reserve(size_t extra) {
  if (!ok_) return false;
  // One byte more for the terminating zero.
  if (size_ + extra + 1 <= capacity_) return true;
  // Needs a nonzero capacity_: with 64, size_ 60 and extra 100, 161 bytes are needed, so 128
  // becomes 256.
  size_t capacity = capacity_ * 2;
  while (capacity < size_ + extra + 1) capacity *= 2;
  void* grown = (pool_ != nullptr && capacity <= UINT32_MAX) ? pool_->Alloc(static_cast<uint32_t>(capacity)) : nullptr;
  if (grown == nullptr) {
    ok_ = false;
    return false;
  }
  std::memcpy(grown, data_, size_ + 1);
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

void ViewTextBuilder::Append(std::string_view part) {
  // An empty view may have no bytes at all (memcpy must not see its null).
  if (part.empty() || !Reserve(part.size())) return;
  std::memcpy(data_ + size_, part.data(), part.size());
  size_ += part.size();
  data_[size_] = '\0';
}

void ViewTextBuilder::AppendNumber(int64_t value) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Append({digits, static_cast<size_t>(end - digits)});
}

void ViewTextBuilder::AppendQuoted(std::string_view value) {
  Append("'");
  size_t from = 0;
  // Copies unescaped runs whole: it's gives it, a doubled quote, then s.
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\'' && value[i] != '\\') continue;
    Append(value.substr(from, i - from));
    Append(value[i] == '\'' ? "''" : "\\\\");
    from = i + 1;
  }
  Append(value.substr(from));
  Append("'");
}

}  // namespace trelun
