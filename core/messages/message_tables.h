#pragma once
// The built-in message tables: a text for every result code, in English and
// in Chinese (UTF-8), and the Chinese texts again as UTF-16. The tables are
// generated at build time from message_texts.tsv and never change at run
// time; the texts returned point into them.
#include <cstddef>
#include <cstdint>
#include <span>

namespace trelun {

// Wide enough for the longest UTF-8 text of either language plus its NUL.
inline constexpr std::size_t kErrorTextBytes = 160;
// Wide enough for the longest Chinese text in UTF-16 plus its NUL.
inline constexpr std::size_t kErrorTextUnits = 128;

// One row of a narrow table: the code and its NUL-terminated, NUL-padded text.
struct ErrorCodeRecord {
  std::int32_t code;
  char text[kErrorTextBytes];
};
static_assert(offsetof(ErrorCodeRecord, code) == 0);
static_assert(offsetof(ErrorCodeRecord, text) == 4);
static_assert(sizeof(ErrorCodeRecord) == 4 + kErrorTextBytes);

// One row of the wide table: the code and its UTF-16 Chinese text.
struct ErrorCodeRecordW {
  std::int32_t code;
  char16_t text[kErrorTextUnits];
};
static_assert(offsetof(ErrorCodeRecordW, code) == 0);
static_assert(offsetof(ErrorCodeRecordW, text) == 4);
static_assert(sizeof(ErrorCodeRecordW) == 4 + 2 * kErrorTextUnits);

enum class MessageTable { Chinese, English };

// Returned for a code that has no row.
inline constexpr const char* kUnknownErrorEnglish = "Unknown error!";
inline constexpr const char* kUnknownErrorChinese = "未知错误码";
inline constexpr const char16_t* kUnknownErrorWide = u"未知错误码";

// The rows of a table, sorted by code without duplicates; all three tables
// hold the same codes in the same order.
std::span<const ErrorCodeRecord> ErrorCodeText(MessageTable table);
std::span<const ErrorCodeRecordW> ErrorCodeTextW();

// The text of a code in the Chinese or English table, or the table's
// unknown-code text. Never null.
const char* GetErrorText(MessageTable table, std::int32_t code);
// The Chinese text of a code as UTF-16, or the unknown-code text. Never null.
const char16_t* GetErrorTextW(std::int32_t code);

// The Chinese and the English text of a code (the tables above), for the
// callers that name the language by the function.
inline const char* GetErrorText(std::int32_t code) { return GetErrorText(MessageTable::Chinese, code); }
inline const char* GetErrorTextEn(std::int32_t code) { return GetErrorText(MessageTable::English, code); }

}  // namespace trelun
