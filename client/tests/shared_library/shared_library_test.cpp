// The shared form of the library, loaded the way a host program loads it:
// by path, its entry points looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"

namespace trelun::client {
namespace {

namespace fs = std::filesystem;

using Trace0Entry = int (*)(const char*, int32_t, int32_t, const char*);
using TraceEntry = int (*)(const char*, int32_t, int32_t, const char*, ...);

std::string ReadFolderFiles(const fs::path& folder) {
  std::string text;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    text += content.str();
  }
  return text;
}

// The library reads its program folder from TRELUN_HOME; the test's own
// value comes back when the scope ends.
class HomeScope {
 public:
  explicit HomeScope(const std::string& home) {
    const char* saved = getenv("TRELUN_HOME");
    had_home_ = saved != nullptr;
    if (had_home_) saved_ = saved;
    setenv("TRELUN_HOME", home.c_str(), 1);
  }
  ~HomeScope() {
    if (had_home_) {
      setenv("TRELUN_HOME", saved_.c_str(), 1);
    } else {
      unsetenv("TRELUN_HOME");
    }
  }
  HomeScope(const HomeScope&) = delete;
  HomeScope& operator=(const HomeScope&) = delete;

 private:
  bool had_home_ = false;
  std::string saved_;
};

TEST(ClientSharedLibrary, ExportsWriteTheTraceLogAndUnloadingWritesWhatIsQueued) {
  const fs::path home = platform::JoinPath(platform::ProgramFolder(), "SharedLibraryHost");
  fs::remove_all(home);
  ASSERT_TRUE(fs::create_directories(home));
  {
    HomeScope scope(home.string());
    void* library = dlopen(TRELUN_CLIENT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto trace0 = reinterpret_cast<Trace0Entry>(dlsym(library, "Trace0"));
    const auto trace = reinterpret_cast<TraceEntry>(dlsym(library, "Trace"));
    ASSERT_NE(trace0, nullptr);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace0("SharedHost", 0, 7, "first line %n%s"), 1);
    EXPECT_EQ(trace("SharedHost", 0, 8, "second line %d of %s", 2, "two"), 1);
    // Unloading stops the writer thread, which writes the queue first; a
    // library that cannot unload, or leaves its thread behind, fails here.
    ASSERT_EQ(dlclose(library), 0) << dlerror();
    EXPECT_EQ(dlopen(TRELUN_CLIENT_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  const std::string text = ReadFolderFiles(home / "Log");
  EXPECT_EQ(text.rfind("Machine Info:", 0), 0u) << text;
  EXPECT_NE(text.find("SharedHost"), std::string::npos) << text;
  EXPECT_NE(text.find("first line %n%s"), std::string::npos) << text;
  EXPECT_NE(text.find("second line 2 of two"), std::string::npos) << text;
  EXPECT_LT(text.find("first line"), text.find("second line"));
  fs::remove_all(home);
}

// Only the C entry points are exported: the library's own C++ functions,
// and those of the layers below it, stay inside.
TEST(ClientSharedLibrary, InternalSymbolsAreNotExported) {
  void* library = dlopen(TRELUN_CLIENT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"_ZN6trelun6client15ProcessTraceLogEv", "_ZN6trelun6client19StopProcessTraceLogEv",
                           "_ZN6trelun8platform13ProgramFolderB5cxx11Ev"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dlsym(library, name), nullptr);
  }
  EXPECT_NE(dlsym(library, "Trace0"), nullptr);
  EXPECT_EQ(dlclose(library), 0) << dlerror();
}

}  // namespace
}  // namespace trelun::client
