// The paths and mapping names the file commands accept, and the one
// spelling they are stored in.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/system/data_file_registry_paths.h"

namespace trelun::testing {
namespace {

const std::string kInstance = "/nonexistent-trelun-home";
const std::string kDatabase = kInstance + "/db/";

TEST(DataFilePaths, ResolvedInsideTheInstanceInOneSpelling) {
  struct Case {
    std::string text;
    bool adding;
    int32_t expected;
    std::string path;
  } cases[] = {
      {"a.dbf", true, kOk, kDatabase + "a.dbf"},
      {"sub/./a.dbf", true, kOk, kDatabase + "sub/a.dbf"},
      {"sub/../a.dbf", true, kOk, kDatabase + "a.dbf"},
      {"../a.dbf", true, kOk, kInstance + "/a.dbf"},
      {kDatabase + "x/../b.dbf", true, kOk, kDatabase + "b.dbf"},
      {"../../a.dbf", true, kInvalidFilePath, ""},
      {"/tmp/a.dbf", true, kInvalidFilePath, ""},
      {"sub\\a.dbf", true, kInvalidFilePath, ""},
      {"D:/a.dbf", true, kInvalidFilePath, ""},
      {"", true, kInvalidFilePath, ""},
      {"sub/", true, kInvalidFilePath, ""},
      {std::string(250, 'a'), true, kInvalidFilePath, ""},
      {"trelunundo.DBF", false, kNewFileExists, ""},
      {"TRELUNUNDO.cache", true, kNewFileExists, ""},
      {"TrelunUndo.cache", false, kOk, kDatabase + "TrelunUndo.cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = "left over";
    EXPECT_EQ(ResolveDataFilePath(c.text, kDatabase, kInstance, c.adding, &path), c.expected);
    EXPECT_EQ(path, c.path);
  }
}

TEST(DataFilePaths, MappingNamesGetOnePrefix) {
  struct Case {
    std::string name;
    int32_t expected;
    std::string full;
  } cases[] = {
      {"Data3", kOk, "Global\\Data3"},
      {"global\\Data3", kOk, "Global\\Data3"},
      {"GLOBAL\\Data3", kOk, "Global\\Data3"},
      {"3data", kMemoryFileNameInvalid, ""},
      {"", kMemoryFileNameInvalid, ""},
      {"Global\\", kMemoryFileNameInvalid, ""},
      {std::string(56, 'n'), kOk, "Global\\" + std::string(56, 'n')},
      {std::string(57, 'n'), kMemoryFileNameInvalid, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string full;
    EXPECT_EQ(MakeGlobalFileName(c.name, &full), c.expected);
    EXPECT_EQ(full, c.full);
  }
}

}  // namespace
}  // namespace trelun::testing
