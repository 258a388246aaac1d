#pragma once
// Writing the files of a new instance. Each is created new (an existing
// file is never overwritten), owner-only, written whole and synced before
// it counts as written.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace trelun {

// Writes the system file: the image at offset 0, then zeros in pieces of at
// most the image's size up to `file_size`. 0 or an errno value (EEXIST when
// the name is taken).
[[nodiscard]] int WriteNewSystemFile(const std::string& path, std::span<const uint8_t> image, int64_t file_size);

// A small new file with `content`. 0 or an errno value.
[[nodiscard]] int WriteNewFile(const std::string& path, std::string_view content);

// The length of a generated root password, and its characters.
inline constexpr size_t kGeneratedPasswordLength = 20;

// 20 letters and digits, each drawn evenly from the random source. False
// when the source fails.
[[nodiscard]] bool GeneratePassword(const std::function<bool(void*, size_t)>& random_bytes, std::string* password);

}  // namespace trelun
