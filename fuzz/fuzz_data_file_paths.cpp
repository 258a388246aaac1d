// Runs a data-file path and a mapping name from the input (split at the
// first NUL byte) through the rules of the file commands. An accepted path
// must lie under the instance folder, carry no backslash and fit its
// record field; an accepted name must start with "Global\" and fit its
// field; the first byte chooses whether the path is one being added.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "server/system/data_file_registry_paths.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size == 0) return 0;
  const bool adding = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = input.find('\0');
  const std::string_view path_text = input.substr(0, split);
  const std::string_view name_text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const std::string instance = "/nonexistent-trelun-instance";
  std::string path;
  if (ResolveDataFilePath(path_text, instance + "/db/", instance, adding, &path) == kOk) {
    FUZZ_CHECK(path.size() <= kLongestDataFilePath && path.rfind(instance + "/", 0) == 0 &&
                   path.find('\\') == std::string::npos && path.find("/../") == std::string::npos,
               std::fprintf(stderr, "accepted path %s\n", path.c_str()));
  }
  std::string name;
  if (MakeGlobalFileName(name_text, &name) == kOk) {
    FUZZ_CHECK(name.size() <= kLongestMappingName && name.rfind("Global\\", 0) == 0,
               std::fprintf(stderr, "accepted name %s\n", name.c_str()));
  }
  return 0;
}
