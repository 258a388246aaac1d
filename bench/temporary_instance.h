#pragma once
// A benchmark program's own instance folder: a fresh TRELUN_HOME in the
// temporary folder, made on first use and removed when the program ends, so
// named shared objects never meet another program's.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace trelun::bench {

struct TemporaryInstance {
  TemporaryInstance() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-bench-XXXXXX").string();
    home = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home.c_str(), 1);
  }
  ~TemporaryInstance() { std::filesystem::remove_all(home); }
  std::string home;
};

inline TemporaryInstance& TheInstance() {
  static TemporaryInstance instance;
  return instance;
}

}  // namespace trelun::bench
