// Binding the column references of a stored generated-column expression,
// whose node and operand positions come from the system file. Input: the
// root position (4 bytes), then the expression bytes.
//
// Invariants:
//  - the walk ends (deep nesting and loops are refused with kInvalidData)
//    and reads and writes only inside the expression bytes;
//  - the only bytes that change hold column numbers, each one of the
//    table's columns or 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/bind_field_expressions.h"
#include "server/catalog/tests/support/table_stand.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr uint8_t kColumns = 3;

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const auto root = input.Number<uint32_t>();
  const std::string_view rest = input.Part();
  if (rest.empty()) return 0;
  testing::TableHolder table(testing::MakeTable({{"A", ValueType::Int, {}}, {"B", ValueType::Int, {}},
                                                 {"G", ValueType::Int, {}}}));
  auto* generated = static_cast<GeneratedColumnExpr*>(std::calloc(1, sizeof(GeneratedColumnExpr)));
  generated->m_nExprLen = static_cast<int32_t>(rest.size());
  generated->m_nExprRoot = static_cast<int32_t>(root);
  // Exactly the input's size, so that a read past it is caught.
  generated->m_pExpr = static_cast<unsigned char*>(std::malloc(rest.size()));
  std::memcpy(generated->m_pExpr, rest.data(), rest.size());
  table->m_pFieldInfo[kColumns - 1].m_bExpression = 1;
  TableFieldInfo& definition = table->m_pTableSchema->m_pTableFieldInfo[kColumns - 1];
  definition.m_bExpression = 1;
  definition.m_pGenerated = generated;

  const int32_t result = BindFieldExpressions(*table);
  FUZZ_CHECK(result == kOk || result == kInvalidData, std::fprintf(stderr, "result %d\n", result));
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto before = static_cast<uint8_t>(rest[i]);
    const uint8_t after = generated->m_pExpr[i];
    FUZZ_CHECK(before == after || after <= kColumns, std::fprintf(stderr, "byte %zu: %u\n", i, after));
  }
  return 0;
}
