#include "core/text/substring_search.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace trelun {

namespace {


std::string_view TextWithoutTrailingNuls(const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return {};
  size_t size = static_cast<size_t>(length);
  while (size > 0 && text[size - 1] == 0) --size;
  return {text, size};
}

// Appends bytes to a caller's buffer without passing its capacity; without
// a buffer it only counts.
class BoundedWriter {
 public:
  BoundedWriter(char* out, int64_t capacity) : out_(out), capacity_(capacity) {}
  bool Append(std::string_view bytes) {
    if (written_ + static_cast<int64_t>(bytes.size()) > capacity_) return false;
    if (out_ != nullptr && !bytes.empty()) std::memcpy(out_ + written_, bytes.data(), bytes.size());
    written_ += static_cast<int64_t>(bytes.size());
    return true;
  }
  bool AppendNul() {
    if (written_ + 1 > capacity_) return false;
    if (out_ != nullptr) out_[written_] = 0;
    ++written_;
    return true;
  }
  int64_t Written() const { return written_; }

 private:
  char* out_;
  int64_t capacity_;
  int64_t written_ = 0;
};

}  // namespace

int32_t FindSubstring(const char* text, int32_t textLength, const char* needle,
                      int32_t needleLength) {
  if (needleLength <= 0) return 0;
  if (text == nullptr || needle == nullptr || textLength < needleLength) return -1;
  const std::string_view haystack(text, static_cast<size_t>(textLength));
  const size_t at = haystack.find(std::string_view(needle, static_cast<size_t>(needleLength)));
  return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

int ReplaceSubstrings(const char* text, int32_t textLength, const char* from, int32_t fromLength,
                      const char* to, int32_t toLength, char* out, int32_t& size) {
  const std::string_view source = TextWithoutTrailingNuls(text, textLength);
  const std::string_view search = TextWithoutTrailingNuls(from, fromLength);
  const std::string_view replacement = TextWithoutTrailingNuls(to, toLength);
  if (source.empty()) {
    size = 0;
    return kOk;
  }
  // A size query runs the same walk with a writer that only counts.
  BoundedWriter writer(out, out == nullptr ? INT32_MAX : size);
  size_t copied = 0;
  if (!search.empty()) {
    for (size_t at = source.find(search); at != std::string_view::npos;
         at = source.find(search, copied)) {
      if (!writer.Append(source.substr(copied, at - copied)) || !writer.Append(replacement)) {
        return kBufferTooSmall;
      }
      copied = at + search.size();
    }
  }
  if (!writer.Append(source.substr(copied)) || !writer.AppendNul()) return kBufferTooSmall;
  size = static_cast<int32_t>(writer.Written());
  return kOk;
}

}  // namespace trelun
