#pragma once
// A text a view builds for one cell (a type text, an index path, a member
// list): kept in a small inline buffer, moved to the statement pool when it
// outgrows it. Never cut: a text that cannot be held fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun {

class CTrelunBufferPool;

class ViewTextBuilder {
 public:
  explicit ViewTextBuilder(CTrelunBufferPool* pool) : pool_(pool) {}
  ViewTextBuilder(const ViewTextBuilder&) = delete;
  ViewTextBuilder& operator=(const ViewTextBuilder&) = delete;

  void Append(std::string_view part);
  void AppendNumber(int64_t value);
  // `value` between single quotes, its quotes doubled and its backslashes
  // escaped, as MySQL writes a member of an ENUM or SET list.
  void AppendQuoted(std::string_view value);

  // False when a part did not fit and no pool could hold the text.
  bool ok() const { return ok_; }
  // The text, followed by a zero.
  std::string_view view() const { return {data_, size_}; }

 private:
  [[nodiscard]] bool Reserve(size_t extra);

  static constexpr size_t kInlineSize = 120;
  CTrelunBufferPool* pool_;
  char inline_[kInlineSize] = {};
  char* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = kInlineSize;
  bool ok_ = true;
};

}  // namespace trelun
