#include "server/catalog/views/charset_names.h"

#include "core/text/text_compare.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun {
namespace {

struct CodeName {
  uint8_t code;
  const char* name;
};

constexpr CodeName kCharsets[] = {
    {8, "latin1"}, {11, "ascii"}, {24, "gb2312"}, {28, "gbk"}, {33, "utf8"}, {33, "utf8mb3"},
    {45, "utf8mb4"}, {63, "binary"}, {248, "gb18030"},
};

constexpr CodeName kCollations[] = {
    {5, "latin1_german1_ci"},   {8, "latin1_swedish_ci"},  {11, "ascii_general_ci"},   {65, "ascii_bin"},
    {15, "latin1_danish_ci"},   {24, "gb2312_chinese_ci"},
    {28, "gbk_chinese_ci"},     {31, "latin1_german2_ci"}, {33, "utf8_general_ci"},    {45, "utf8mb4_general_ci"},
    {46, "utf8mb4_bin"},        {47, "latin1_bin"},        {48, "latin1_general_ci"}, {49, "latin1_general_cs"},  {83, "utf8_bin"},
    {33, "utf8mb3_general_ci"}, {83, "utf8mb3_bin"},
    {86, "gb2312_bin"},         {87, "gbk_bin"},           {94, "latin1_spanish_ci"},  {224, "utf8mb4_unicode_ci"},
    {248, "gb18030_chinese_ci"}, {249, "gb18030_bin"},
};

template <size_t N>
const char* Find(const CodeName (&table)[N], uint8_t code) {
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

template <size_t N>
bool FindCode(const CodeName (&table)[N], std::string_view name, uint8_t& code) {
  for (const CodeName& entry : table) {
    if (EqualsNoCase(entry.name, name)) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

void SetName(const char* name, ValueCell& cell) {
  if (name != nullptr) SetViewText(cell, name);
}

}  // namespace

const char* CharsetName(uint8_t code) { return Find(kCharsets, code); }
const char* CollationName(uint8_t code) { return Find(kCollations, code); }
bool FindCharsetCode(std::string_view name, uint8_t& code) { return FindCode(kCharsets, name, code); }
bool FindCollationCode(std::string_view name, uint8_t& code) { return FindCode(kCollations, name, code); }
void GetCharsetName(uint8_t code, ValueCell& cell) { SetName(CharsetName(code), cell); }
void GetCollationName(uint8_t code, ValueCell& cell) { SetName(CollationName(code), cell); }

}  // namespace trelun
