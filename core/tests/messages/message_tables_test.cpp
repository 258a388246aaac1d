#include "core/messages/message_tables.h"

#include "core/common/result_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace trelun {
namespace {

// The rows whose text takes one name through "%s" when an error reply is built.
const std::set<std::int32_t> kNameRows = {153, 154, 155, 156, 302,  327,  330,  337,  341,  342,  343,  344,  347,  350,  526,
                                          528, 554, 846, 847, 1041, 1064, 1560, 1561, 1566, 1801, 1802, 1803, 1804, 10019,
                                          10090, 10103, 10104, 10142, 10106, 10130, 10131, 10132, 10133, 10134, 525, 527,
                                          1850, 1851, 1815, 1820, 1821, 1822, 1867, 1817, 1818, 1831, 1832, 1834, 1837,
                                          1838, 1844, 1845, 1846, 1856, 1857, 1859, 1860, 1861, 1862, 1863, 1864, 1865, 8529,
                                          10140, 10141, 1873, 1874, 1875, 1876, 1877, 1878, 1879, 1883, 1884, 1897, 8530, 8532,
                                          8534, 8535, 832, 848, 849, 1823, 10191, 10196, 10197, 10198, 10199, 10250, 10251, 10252};
// The rows that also name a row number through one "%d" after the name.
const std::set<std::int32_t> kRowNumberRows = {10090};

// Decodes strict UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF) into UTF-16; nullopt when the bytes are not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 4;
    if (extra == 4 || i + extra >= text.size() + (extra == 0)) return std::nullopt;
    char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    if (value >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
    i += extra + 1;
  }
  return out;
}

// The number of "%s" in a text; any other conversion fails the test, but
// for the one "%d" of a row-number row.
std::size_t CountNameSlots(std::string_view text, std::int32_t code) {
  EXPECT_FALSE(text.empty()) << code;
  std::size_t slots = 0;
  std::size_t numbers = 0;
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    if (text.substr(at, 2) == "%d" && kRowNumberRows.count(code) != 0) {
      ++numbers;
      continue;
    }
    EXPECT_EQ(text.substr(at, 2), "%s") << code << ": " << text;
    ++slots;
  }
  EXPECT_LE(numbers, 1u) << code << ": " << text;
  return slots;
}

bool HasCjk(std::u16string_view text) {
  for (char16_t unit : text) {
    if (unit >= 0x4E00 && unit <= 0x9FFF) return true;
  }
  return false;
}

// What the lookups rely on: all three tables hold the same codes in the
// same order, ascending without duplicates, starting with success.
TEST(MessageTables, AllThreeTablesHoldTheSameCodesInAscendingOrder) {
  auto english = ErrorCodeText(MessageTable::English);
  auto chinese = ErrorCodeText(MessageTable::Chinese);
  auto wide = ErrorCodeTextW();
  ASSERT_FALSE(english.empty());
  ASSERT_EQ(chinese.size(), english.size());
  ASSERT_EQ(wide.size(), english.size());
  EXPECT_EQ(english.front().code, 0);
  for (std::size_t i = 0; i < english.size(); ++i) {
    EXPECT_EQ(chinese[i].code, english[i].code) << "row " << i;
    EXPECT_EQ(wide[i].code, english[i].code) << "row " << i;
    if (i > 0) {
      EXPECT_LT(english[i - 1].code, english[i].code) << "row " << i;
    }
  }
}

// Codes that callers and clients meet, each with words its English text
// must hold: the arithmetic operators' BIGINT overflow, the ends of a wait
// on the other service, a text longer than its column.
TEST(MessageTables, KnownCodesHaveTheirTexts) {
  const struct {
    std::int32_t code;
    const char* words;
  } known[] = {
      {0, "OK"},
      {3, "allocate memory"},
      {15, "m_nBlockDataStructSize"},
      {20, "OBJECTID"},
      {99, "under development"},
      {302, "doesn't exist"},
      {1502, "function"},
      {1803, "BIGINT value is out of range"},
      {10075, "timed out"},
      {10076, "not running"},
      {10090, "too long for column"},
  };
  for (const auto& k : known) {
    const std::string_view text = GetErrorText(MessageTable::English, k.code);
    EXPECT_NE(text.find(k.words), std::string_view::npos) << k.code << ": " << text;
    EXPECT_STRNE(GetErrorText(MessageTable::Chinese, k.code), kUnknownErrorChinese) << k.code;
  }
}

TEST(MessageTables, EveryRowHasBothTextsAndOnlyNameRowsTakeAnArgument) {
  auto english = ErrorCodeText(MessageTable::English);
  auto chinese = ErrorCodeText(MessageTable::Chinese);
  for (std::size_t i = 0; i < english.size(); ++i) {
    const std::int32_t code = english[i].code;
    const std::size_t name_slots = kNameRows.count(code);
    // The English text is the one an error reply fills; a Chinese text may
    // name the object or leave it out.
    EXPECT_EQ(CountNameSlots(english[i].text, code), name_slots) << code << ": " << english[i].text;
    EXPECT_LE(CountNameSlots(chinese[i].text, code), name_slots) << code << ": " << chinese[i].text;
    for (unsigned char byte : std::string_view(english[i].text)) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << code << ": English text is not printable ASCII";
    }
  }
}

TEST(MessageTables, ChineseTextsAreUtf8AndTheWideTableHoldsTheSameText) {
  auto chinese = ErrorCodeText(MessageTable::Chinese);
  auto wide = ErrorCodeTextW();
  for (std::size_t i = 0; i < chinese.size(); ++i) {
    const std::int32_t code = chinese[i].code;
    std::optional<std::u16string> decoded = Utf8ToUtf16(chinese[i].text);
    ASSERT_TRUE(decoded.has_value()) << code << ": not valid UTF-8";
    EXPECT_TRUE(HasCjk(*decoded)) << code << ": " << chinese[i].text;
    EXPECT_EQ(*decoded, std::u16string(wide[i].text)) << code;
  }
}

TEST(MessageTables, LookupsFindRowsAndFallBackForUnknownCodes) {
  EXPECT_STREQ(GetErrorText(MessageTable::English, 0), "OK");
  EXPECT_STREQ(GetErrorText(MessageTable::English, 10074), "Specific statement restricted by event");
  EXPECT_STREQ(GetErrorText(MessageTable::English, 302), "Table '%s' doesn't exist");
  EXPECT_STREQ(GetErrorText(MessageTable::Chinese, 302), "通过对象名找对象信息不存在");
  EXPECT_EQ(std::u16string(GetErrorTextW(3)), u"分配内存失败");
  for (std::int32_t unknown : {1311, 1312, -1, 128, 10077, INT32_MIN, INT32_MAX}) {
    EXPECT_STREQ(GetErrorText(MessageTable::English, unknown), "Unknown error!") << unknown;
    EXPECT_STREQ(GetErrorText(MessageTable::Chinese, unknown), "未知错误码") << unknown;
    EXPECT_EQ(std::u16string(GetErrorTextW(unknown)), u"未知错误码") << unknown;
  }
  // Every row is found by each lookup, so the search reaches both ends.
  for (const ErrorCodeRecord& row : ErrorCodeText(MessageTable::English)) {
    EXPECT_EQ(GetErrorText(MessageTable::English, row.code), row.text);
  }
  for (const ErrorCodeRecord& row : ErrorCodeText(MessageTable::Chinese)) {
    EXPECT_EQ(GetErrorText(MessageTable::Chinese, row.code), row.text);
  }
  for (const ErrorCodeRecordW& row : ErrorCodeTextW()) EXPECT_EQ(GetErrorTextW(row.code), row.text);
}

// The names come from the same rows as the texts: the shared names keep the
// numbers every caller and client knows, and a name finds its own row.
TEST(MessageTables, NamedCodesKeepTheirNumbersAndFindTheirRows) {
  const std::pair<std::int32_t, std::int32_t> shared[] = {
      {kOk, 0}, {kOutOfMemory, 3}, {kNullArgument, 4}, {kBadArgument, 25}, {kInvalidDataType, 1501}};
  for (auto [name, number] : shared) EXPECT_EQ(name, number);
  EXPECT_STREQ(GetErrorText(MessageTable::English, kTableNotFound), "Table '%s' doesn't exist");
  EXPECT_STREQ(GetErrorText(MessageTable::English, kTooManyConnections),
               "You have reached the maximum number of connections");
  EXPECT_STREQ(GetErrorText(MessageTable::English, kInvalidJsonText), "Invalid JSON text");
  EXPECT_STREQ(GetErrorText(MessageTable::English, kRestrictedInEvent), "Specific statement restricted by event");
}

}  // namespace
}  // namespace trelun
