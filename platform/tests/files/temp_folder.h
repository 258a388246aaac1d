/*
 * Provides the fixture that the file tests derive from: SetUp makes the folder, PathOf builds
 * names inside it, and TearDown deletes it with its content.
 */
#pragma once
// A fresh folder per test, removed afterwards, for the file tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace trelun::platform {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-files-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so pattern holds the real name only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string PathOf(const char* name) const { return (folder_ / name).string(); }
  // Returns the bytes unchanged; a file that cannot be opened gives an empty string, the same as
  // an empty file.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_;
};

}  // namespace trelun::platform
