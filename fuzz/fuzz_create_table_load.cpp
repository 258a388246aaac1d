// CREATE TABLE text through the real statement parser and both phases of
// CREATE TABLE into an in-memory system file (fake data and index files:
// a TABLEFILE at slot 3 named 'f3', an INDEXFILE at 5 named 'f5'), then
// the start-up load of that file. Input: the statement's text.
//
// Invariants:
//  - nothing is read outside the statement arena or the system file;
//  - a table that was created loads back: the load's descriptor equals the
//    one AddTable registered, and the system file was saved once;
//  - a refused or failed statement leaves the system file byte-identical
//    to what it was before that phase, registers nothing and leaves no
//    object or key in the files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/schema/table_definition.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/catalog/tests/support/table_description.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

std::string Table(CDictionaryManage& dictionary, int32_t id) {
  const ObjectInfo* table = dictionary.FindObjectByID(id);
  return table != nullptr ? testing::DescribeTable(*table) : std::string("missing");
}

void CheckUntouched(testing::SchemaScratch& scratch, const std::vector<uint8_t>& before, std::string_view text) {
  FUZZ_CHECK(scratch.bytes == before, fuzz::PrintHex("text", text));
  FUZZ_CHECK(scratch.files.objects.empty() && scratch.files.indexes.empty(), fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  static testing::SchemaScratch scratch;
  static const std::vector<uint8_t> pristine = scratch.bytes;
  static testing::ParsedCreateTable parsed(0);
  if (scratch.setup_result != kOk) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (parsed.Parse(text) != kOk) return 0;

  scratch.bytes = pristine;
  scratch.files.objects.clear();
  scratch.files.indexes.clear();
  scratch.save.saves = 0;
  FUZZ_CHECK(scratch.Load() == kOk);
  const AddTableCall call = parsed.call(0x2000);
  std::vector<uint8_t> before = scratch.bytes;
  if (ProcessAddTable(scratch.services, call) != kOk) {
    CheckUntouched(scratch, before, text);
    return 0;
  }
  before = scratch.bytes;
  if (AddTable(scratch.services, call) != kOk) {
    CheckUntouched(scratch, before, text);
    return 0;
  }
  // The id the table took is written back into its definition; none when
  // IF NOT EXISTS met a table of that name.
  const uint8_t* record = parsed.arena().ConvertOffset2Addr(call.table);
  FUZZ_CHECK(record != nullptr);
  const int32_t id = DefinedId(LoadRecord<CreateTableRecord>(record).reserved0);
  if (id == 0) {
    CheckUntouched(scratch, before, text);
    return 0;
  }
  FUZZ_CHECK(scratch.save.saves == 1, fuzz::PrintHex("text", text));
  const std::string registered = Table(scratch.dictionary, id);
  FUZZ_CHECK(registered != "missing", fuzz::PrintHex("text", text));
  FUZZ_CHECK(scratch.Load() == kOk, fuzz::PrintHex("text", text));
  const std::string loaded = Table(scratch.dictionary, id);
  FUZZ_CHECK(loaded == registered, fuzz::PrintHex("text", text),
             std::fprintf(stderr, "registered:\n%s\nloaded:\n%s\n", registered.c_str(), loaded.c_str()));
  return 0;
}
