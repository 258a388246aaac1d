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

// A statement and the name of its committed dump.
struct GoldenCase {
  const char* name;
  const char* sql;
};

// The committed dump `name` of the test data folder `folder`.
inline std::string GoldenDataFile(const std::string& folder, const std::string& name) {
  return std::string(TRELUN_TEST_DATA_DIR) + "/" + folder + "/" + name + ".txt";
}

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
