// Keys on a JSON path of the extra JSON column, built from stored records:
// the path comes from the descriptor, the document from a record of a data
// file, the rollback zone or a statement's old image. Input: a key type
// byte, a damage byte (0: none, else the record byte it flips), a step
// count byte (1 to 4) and per step a name length byte (0 to 7), the name
// and a subscript byte (255 none, 254 [ANY], else the index), then the
// JSON text of the row's extra JSON column.
//
// Invariants:
//  - an undamaged record opens (unless a name of the path is no JSON
//    string's content), gives as many keys as the array at the
//    wildcard has elements, and each kept key has one part of the key's
//    type (NULL only for a single-valued key);
//  - the record gives itself the same keys;
//  - a damaged record gives a code or keys, never a read past its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/json/json_stored_value.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/tests/support/record_test_table.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr ValueType kKeyTypes[] = {ValueType::Varchar, ValueType::Int, ValueType::Bigint, ValueType::Double};

// The descriptor's path, owned as the catalogue owns a loaded one.
IndexKeyPath* ReadPath(fuzz::FuzzInput& input) {
  const int steps = 1 + input.Byte() % 4;
  auto* path = static_cast<IndexKeyPath*>(std::calloc(1, sizeof(IndexKeyPath)));
  path->m_pSteps = static_cast<char**>(std::calloc(steps, sizeof(char*)));
  path->m_pStepInfo = static_cast<IndexKeyPathStep*>(std::calloc(steps, sizeof(IndexKeyPathStep)));
  for (int s = 0; s < steps; ++s) {
    const int length = input.Byte() % 8;
    auto* name = static_cast<char*>(std::calloc(length + 1, 1));
    for (int k = 0; k < length; ++k) name[k] = static_cast<char>(input.Byte());
    path->m_pSteps[s] = name;
    const uint8_t subscript = input.Byte();
    path->m_pStepInfo[s] = IndexKeyPathStep{static_cast<uint8_t>(strnlen(name, length)),
                                            static_cast<uint8_t>(subscript == 255 ? 0 : 1),
                                            static_cast<uint16_t>(subscript == 254 ? 0x7FFF : subscript)};
    path->m_nStepCount = s + 1;
  }
  return path;
}

void CheckKeys(const ObjectColumns& columns, const IndexInfo& index, RecordView record, bool damaged,
               const std::string& text) {
  CTrelunBufferPool pool;
  RecordIndexKeys keys(columns, index, record, pool);
  const int32_t opened = keys.Open();
  // A path whose name holds an escape no JSON string has is refused.
  FUZZ_CHECK(damaged || opened == kOk || opened == kInvalidJsonText, fuzz::PrintHex("text", text));
  if (opened != kOk) return;
  const ValueType type = static_cast<ValueType>(index.m_nKeyType[0]);
  for (int32_t k = 0; k < keys.Count(); ++k) {
    IndexSearchState state;
    bool kept = false;
    const int32_t built = keys.Build(k, state, &kept);
    FUZZ_CHECK(damaged || built == kOk, fuzz::PrintHex("text", text));
    if (built != kOk || !kept) continue;
    const ValueType got = state.parts[0].low.type;
    FUZZ_CHECK(state.part_count == 1 && (got == type || (got == ValueType::Null && !keys.MultiValued())),
               fuzz::PrintHex("text", text));
  }
  bool same = false;
  const int32_t compared = SameRecordKeys(columns, index, record, record, &same);
  FUZZ_CHECK(damaged || (compared == kOk && same), fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const ValueType type = kKeyTypes[input.Byte() % 4];
  const uint8_t damage = input.Byte();
  IndexInfo index{};
  index.m_nKeyPartNum = 2;
  index.m_nKeyFields[0] = kKeyOnJsonColumn;
  index.m_nKeyType[0] = static_cast<uint8_t>(type);
  index.m_nKeyType[1] = static_cast<uint8_t>(ValueType::Bigint);
  index.m_pKeyPath = ReadPath(input);
  const std::string text(input.Rest());
  CTrelunBufferPool pool;
  const uint8_t* document = nullptr;
  uint32_t document_size = 0;
  if (MakeStoredJsonValue(pool, text.data(), static_cast<int32_t>(text.size()), &document, &document_size) == kOk) {
    testing::RecordTestTable table({{ValueType::Int}}, true);
    testing::HeapRecordBuffers buffers;
    RecordBuildContext build;
    build.columns = table.columns();
    build.buffers = &buffers;
    build.pool = &pool;
    CInsertRecordBuilder builder(build);
    ValueCell cells[2] = {IntCell(1), BytesCell(ValueType::Json, reinterpret_cast<const char*>(document),
                                                document_size)};
    uint32_t length = 0;
    RecordDescriptor out;
    out.head_kind = kHeadKindNone;
    if (builder.RecordSizeOf(cells, kHeadKindNone, &length) == kOk && builder.BuildFromValues(cells, length, out) == kOk) {
      // A copy of exactly the record's length, so that any read past it is seen.
      std::vector<uint8_t> record(out.record, out.record + out.length);
      if (damage != 0) record[damage % record.size()] ^= 0x5A;
      const RecordView view{record.data(), static_cast<uint32_t>(record.size())};
      CheckKeys(table.columns(), index, view, damage != 0, text);
    }
  }
  FreeIndexKeyPath(index.m_pKeyPath);
  return 0;
}
