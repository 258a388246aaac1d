// ALTER SYSTEM once bound: DROP and MODIFY take the number and kind of the
// data file they name (a file of another kind is not dropped), SET names
// each parameter by its number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"
#include "server/sql/tests/binder/binder_fixture.h"
#include "server/system/system_parameters.h"

namespace trelun::testing {
namespace {

class FakeDataFiles final : public DataFileLookup {
 public:
  int32_t FindByName(std::string_view name, DataFileFacts* facts) const override {
    return Find([&](const DataFileFacts& f) { return f.name == name; }, facts);
  }
  int32_t FindByPath(std::string_view path, DataFileFacts* facts) const override {
    return Find([&](const DataFileFacts& f) { return f.path == path; }, facts);
  }
  std::vector<DataFileFacts> files;

 private:
  template <typename Match>
  int32_t Find(Match match, DataFileFacts* facts) const {
    for (const DataFileFacts& f : files) {
      if (!match(f)) continue;
      *facts = f;
      return kOk;
    }
    return kDataFileDoesNotExist;
  }
};

class AdministrationBinding : public BinderFixture {
 protected:
  void SetUp() override {
    BinderFixture::SetUp();
    files_.files = {{3, 2, "db/x.dbf", "main", 4096}, {4, 3, "db/t.dbf", "trees", 8192}};
    services_.data_files = &files_;
  }
  ObjectNameRecord Record() { return Read<ObjectNameRecord>(Head().first_record); }
  AlterSystemFile File() { return Read<AlterSystemFile>(Record().detail); }

  FakeDataFiles files_;
};

TEST_F(AdministrationBinding, DataFilesAreNamedByNumberAndKind) {
  struct Case {
    const char* sql;
    int32_t rc;
    uint8_t number, kind;
  } const cases[] = {
      {"ALTER SYSTEM DROP DATAFILE 'db/x.dbf'", kOk, 3, 2},
      {"ALTER SYSTEM DROP TREEFILE 'db/t.dbf'", kOk, 4, 3},
      // A file of another kind than the statement names stays.
      {"ALTER SYSTEM DROP DATAFILE 'db/t.dbf'", kDataFileDoesNotExist, 0, 0},
      {"ALTER SYSTEM DROP DATAFILE 'db/none.dbf'", kDataFileDoesNotExist, 0, 0},
      {"ALTER SYSTEM MODIFY DATAFILE 'db/x.dbf' TO 'db/y.dbf'", kOk, 3, 2},
      {"ALTER SYSTEM MODIFY DATAFILE 'db/t.dbf' TO 'db/y.dbf'", kIndexDataFileTypeIncorrect, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindAsSystem(c.sql), c.rc) << c.sql << " " << message_;
    if (c.rc != kOk) continue;
    EXPECT_EQ(File().file_number, c.number) << c.sql;
    EXPECT_EQ(File().file_type, c.kind) << c.sql;
  }
  // MODIFY ... TO keeps the new path and takes the file's size and mapping.
  ASSERT_EQ(BindAsSystem("ALTER SYSTEM MODIFY DATAFILE 'db/x.dbf' TO 'db/y.dbf'"), kOk) << message_;
  const AlterSystemFile modified = File();
  const int64_t size = modified.size;
  EXPECT_STREQ(modified.new_path, "db/y.dbf");
  EXPECT_EQ(size, 4096);
  EXPECT_STREQ(File().tablespace_name, "main");
  // ADD names a file the registry numbers when it adds it.
  ASSERT_EQ(BindAsSystem("ALTER SYSTEM ADD TABLEFILE 'f' TABLESPACE 't' 512M"), kOk) << message_;
  EXPECT_EQ(File().file_number, 0);
}

TEST_F(AdministrationBinding, ParametersAreNamedByNumber) {
  const std::string name = ParameterName(5);
  ASSERT_EQ(BindAsSystem("ALTER SYSTEM SET " + name + " = 3"), kOk) << message_;
  const int32_t parameter = Read<AlterSystemValue>(Record().detail).parameter;
  EXPECT_EQ(parameter, 5);
  EXPECT_EQ(BindAsSystem("ALTER SYSTEM SET no_such_parameter = 3"), kInvalidSystemParameterName);
  EXPECT_NE(std::strstr(message_, "no_such_parameter"), nullptr) << message_;
}

}  // namespace
}  // namespace trelun::testing
