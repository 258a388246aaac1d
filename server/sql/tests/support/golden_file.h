#pragma once
// Golden files: a dump compared against the one committed, or written in
// its place when TRELUN_UPDATE_GOLDEN is set (after a deliberate change of
// a format; read the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace trelun::testing {

inline void ExpectGoldenFile(const std::string& path, const std::string& expected) {
  if (std::getenv("TRELUN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << expected;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file.good()) << path;
  std::stringstream committed;
  committed << file.rdbuf();
  EXPECT_EQ(committed.str(), expected) << path;
}

}  // namespace trelun::testing
