/*
 * Turns the path or mapping name given to a file command into the one spelling that is stored and
 * compared, or refuses it with a result code. Both resolvers clear the output first and fill it
 * only on success, so a refused input leaves it empty. For that reason the input must not be a
 * view of the output string.
 */
#include "server/system/data_file_registry_paths.h"

#include <cctype>
#include <filesystem>

#include "core/common/result_codes.h"
#include "platform/path_inside.h"
#include "platform/paths.h"

namespace trelun {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    // std::tolower is undefined for negative values, which a plain char holding a byte above 127
    // can be.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EndsWithNoCase(text.substr(0, prefix.size()), prefix);
}

bool HasDriveLetter(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

}  // namespace

int32_t ResolveDataFilePath(std::string_view text, std::string_view database_path, const std::string& instance_folder,
                            bool adding, std::string* out) {
  out->clear();
  if (text.empty() || text.find('\\') != std::string_view::npos || HasDriveLetter(text) ||
      text.find('\0') != std::string_view::npos) {
    return kInvalidFilePath;
  }
  // Stored in one spelling ("." and ".." resolved), so that a file is found
  // and compared by the path it has, however it was written.
  const std::string joined = text.front() == '/' ? std::string(text) : platform::JoinPath(database_path, text);
  std::string path = std::filesystem::path(joined).lexically_normal().string();
  // A normalised path that names a folder keeps its slash: "/db/a/.." becomes "/db/" and is
  // refused here.
  if (path.empty() || path.back() == '/') return kInvalidFilePath;
  // Tested on the resolved path, since ".." can lead out of the folder that the raw text starts
  // with.
  if (path.size() > kLongestDataFilePath || !platform::PathInsideFolder(instance_folder, path)) {
    return kInvalidFilePath;
  }
  if (EndsWithNoCase(path, "TrelunUndo.dbf") || (adding && EndsWithNoCase(path, "TrelunUndo.cache"))) {
    return kNewFileExists;
  }
  *out = std::move(path);
  return kOk;
}

int32_t MakeGlobalFileName(std::string_view name, std::string* out) {
  out->clear();
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) ||
      name.find('\0') != std::string_view::npos) {
    return kMemoryFileNameInvalid;
  }
  // The prefix is spelt one way, so that two spellings of it never name two
  // files.
  if (StartsWithNoCase(name, kGlobalPrefix)) name.remove_prefix(kGlobalPrefix.size());
  // The prefix alone, as in "global\", leaves nothing to name.
  if (name.empty()) return kMemoryFileNameInvalid;
  std::string full = std::string(kGlobalPrefix) + std::string(name);
  // The prefix takes 7 of the 63 bytes, so 56 are left for the rest.
  if (full.size() > kLongestMappingName) return kMemoryFileNameInvalid;
  *out = std::move(full);
  return kOk;
}

}  // namespace trelun
