// A FOREIGN KEY element of a CREATE TABLE body: its columns are those
// defined earlier in the body; a key without a CONSTRAINT name gets
// "<table>_ibfk_<n>", n counting the generated names of this statement.
#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/foreign_key_records.h"
#include "server/sql/ddl_parser/create_table.h"
#include "server/sql/ddl_parser/foreign_key_clause.h"
#include "server/sql/front/ddl_arena.h"

namespace trelun {
namespace {

// A generated name keeps the table's name whole: a longer one would be cut
// to fit the field and could then name another table's key.
constexpr size_t kLongestNamingTable = 55;

class BodyColumns final : public ForeignKeyColumns {
 public:
  BodyColumns(ServerSqlParser& parser, CTrelunMapString& numbers, const uint32_t (&handles)[256])
      : parser_(parser), numbers_(numbers), handles_(handles) {}
  bool Find(const char* name, uint8_t& number, uint32_t& definition) const override {
    char upper[ServerSqlParser::kUpperNameBufferSize];
    int32_t length = 0;
    uint32_t found = 0;
    if (parser_.GetUpperName(name, static_cast<int32_t>(std::strlen(name)), upper, length) != kOk ||
        !numbers_.Lookup(upper, &found) || found == 0 || found > 255) {
      return false;
    }
    number = static_cast<uint8_t>(found);
    definition = handles_[found];
    return true;
  }

 private:
  ServerSqlParser& parser_;
  CTrelunMapString& numbers_;
  const uint32_t (&handles_)[256];
};

}  // namespace

int32_t CreateTableParser::ReadForeignKey(int32_t& i, const char* constraint) {
  if (!t_.Is(i + 1, "KEY")) return Fail(kCreateSyntaxError, i + 1);
  char name[kObjectNameField] = {};
  std::memcpy(name, constraint, strnlen(constraint, kObjectNameField - 1));
  if (name[0] == '\0') {
    const CreateTableRecord table = Table();
    const size_t length = strnlen(table.name, sizeof table.name);
    if (length > kLongestNamingTable) return Fail(kCreateSyntaxError, i);
    char lower[kObjectNameField] = {};
    for (size_t k = 0; k < length; ++k) {
      const char c = table.name[k];
      lower[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    ++generated_names_;
    std::snprintf(name, sizeof name, "%s_ibfk_%d", lower, generated_names_);
  }
  const BodyColumns columns(t_.Parser(), column_numbers_, column_handles_);
  ForeignKeyClauseCall call;
  call.constraint_name = name;
  call.columns = &columns;
  call.databases = call_.databases;
  call.unknown_column = kCreateColumnNotFound;
  uint32_t record = 0;
  int32_t next = i;
  if (int32_t rc = ParseForeignKeyClause(t_, Arena(), call, i + 2, t_.Count(), record, next); rc != kOk) return rc;
  if (last_foreign_key_ == 0) {
    CreateTableRecord table = Table();
    table.first_foreign_key = record;
    SaveTable(table);
  } else {
    ForeignKeyRecord previous = ReadRecord<ForeignKeyRecord>(Arena(), last_foreign_key_);
    previous.next = record;
    WriteRecord(Arena(), last_foreign_key_, previous);
  }
  last_foreign_key_ = record;
  i = next;
  return kOk;
}

}  // namespace trelun
