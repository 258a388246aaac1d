#include "tools/config/instance_files.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file.h"

namespace trelun {
namespace {

constexpr std::string_view kPasswordAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Bytes from this value up are drawn again, so every character is equally
// likely (256 is not a multiple of 62).
constexpr unsigned kUnbiasedLimit = 256 - 256 % kPasswordAlphabet.size();

int CreateNew(const std::string& path, platform::File* file) {
  return file->Open(path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateNew, 0600);
}

int Finish(platform::File& file, int rc) {
  if (rc == 0) rc = file.SyncData();
  file.Close();
  return rc;
}

}  // namespace

int WriteNewSystemFile(const std::string& path, std::span<const uint8_t> image, int64_t file_size) {
  if (image.empty() || file_size < static_cast<int64_t>(image.size())) return EINVAL;
  platform::File file;
  if (int rc = CreateNew(path, &file); rc != 0) return rc;
  int rc = file.WriteAt(0, image.data(), image.size());
  const std::vector<uint8_t> zeros(image.size(), 0);
  for (uint64_t at = image.size(); rc == 0 && at < static_cast<uint64_t>(file_size);) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(zeros.size(), file_size - at));
    rc = file.WriteAt(at, zeros.data(), piece);
    at += piece;
  }
  return Finish(file, rc);
}

int WriteNewFile(const std::string& path, std::string_view content) {
  platform::File file;
  if (int rc = CreateNew(path, &file); rc != 0) return rc;
  return Finish(file, content.empty() ? 0 : file.WriteAt(0, content.data(), content.size()));
}

bool GeneratePassword(const std::function<bool(void*, size_t)>& random_bytes, std::string* password) {
  password->clear();
  uint8_t pool[64];
  while (password->size() < kGeneratedPasswordLength) {
    if (!random_bytes(pool, sizeof pool)) return false;
    for (uint8_t byte : pool) {
      if (byte >= kUnbiasedLimit || password->size() == kGeneratedPasswordLength) continue;
      password->push_back(kPasswordAlphabet[byte % kPasswordAlphabet.size()]);
    }
  }
  return true;
}

}  // namespace trelun
