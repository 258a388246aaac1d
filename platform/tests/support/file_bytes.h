#pragma once
// A whole file's bytes in one read. Tests read data files of many
// megabytes; taken a character at a time through a stream iterator, in a
// sanitizer build, one such read costs seconds.
#include <fstream>
#include <string>
#include <vector>

namespace trelun::platform::testing {

// The file's bytes; empty when it cannot be read.
template <typename Byte = char>
std::vector<Byte> FileBytes(const std::string& path) {
  static_assert(sizeof(Byte) == 1);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<Byte> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (!in) return {};
  return bytes;
}

}  // namespace trelun::platform::testing
