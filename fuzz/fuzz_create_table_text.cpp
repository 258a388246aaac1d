// The CREATE TABLE text of random catalogue entries: a table name and up to
// eight columns, each with a name (backquotes and any byte among them), a
// value type, a length, NULL-ness and an empty-entry flag.
//
// Invariants:
//  - the text starts with CREATE TABLE and ends with its table options;
//  - every name comes out quoted, each backquote in it doubled, so the
//    text's backquotes pair up;
//  - every live column is written once, in entry order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/create_table_text.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

using fuzz::FuzzInput;

constexpr int kMaxColumns = 8;

template <size_t N>
void CopyName(std::string_view text, char (&field)[N]) {
  std::memset(field, 0, N);
  if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), N));
}

template <size_t N>
std::string Quoted(const char (&field)[N]) {
  std::string out = "`";
  for (const char c : ReadTextField(field, N)) {
    out += c;
    if (c == '`') out += '`';
  }
  return out + "`";
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  FuzzInput input(data, size);
  const int count = input.Byte() % (kMaxColumns + 1);
  std::vector<FieldInfo> fields(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    FieldInfo& field = fields[static_cast<size_t>(i)];
    std::memset(&field, 0, sizeof field);
    field.m_nFieldNo = input.Flag() ? 0 : static_cast<uint8_t>(i + 1);
    field.m_nValueType = input.Byte();
    field.m_nLength = input.Byte();
    field.m_bNullable = input.Flag() ? 1 : 0;
    field.m_nScale = input.Byte();
    CopyName(input.Part(), field.m_sFieldName);
  }
  ObjectInfo object;
  CopyName(input.Rest(), object.m_sObjectName);
  object.m_pFieldInfo = fields.data();
  object.m_nFieldNum = static_cast<uint8_t>(count);
  object.m_nFieldArraySize = static_cast<uint8_t>(count);

  static CTrelunBufferPool pool;
  pool.Reset();
  ViewTextBuilder text(&pool);
  AppendCreateTableText(object, text);
  if (!text.ok()) return 0;
  const std::string written(text.view());
  const std::string head = "CREATE TABLE " + Quoted(object.m_sObjectName) + " (";
  const std::string tail = "\n) ENGINE=InnoDB DEFAULT CHARSET=utf8";
  FUZZ_CHECK(written.rfind(head, 0) == 0 && written.size() >= head.size() + tail.size() &&
                        written.compare(written.size() - tail.size(), tail.size(), tail) == 0,
                    std::fprintf(stderr, "text: %s\n", written.c_str()));
  size_t quotes = 0;
  for (const char c : written) quotes += c == '`' ? 1 : 0;
  FUZZ_CHECK(quotes % 2 == 0, std::fprintf(stderr, "text: %s\n", written.c_str()));
  size_t at = head.size();
  for (const FieldInfo& field : fields) {
    if (field.m_nFieldNo == 0) continue;
    const std::string line = "  " + Quoted(field.m_sFieldName) + " ";
    const size_t found = written.find(line, at);
    FUZZ_CHECK(found != std::string::npos, std::fprintf(stderr, "column %s in: %s\n", line.c_str(), written.c_str()));
    at = found + line.size();
  }
  return 0;
}
