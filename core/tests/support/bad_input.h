#pragma once
// Random bad input for the readers of outside text: exact-size heap copies
// let AddressSanitizer catch a read past the end.
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace trelun::testing {

inline std::string RandomText(std::mt19937& random, const char* alphabet, size_t max_length) {
  const size_t alphabet_size = std::strlen(alphabet);
  std::string text(random() % (max_length + 1), ' ');
  for (char& c : text) c = alphabet[random() % alphabet_size];
  return text;
}

// The text in a heap buffer of exactly its size, without a NUL.
inline std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  auto copy = std::make_unique<char[]>(text.size() == 0 ? 1 : text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

}  // namespace trelun::testing
