#pragma once
// The log lines the loaders share: a block of the wrong kind or record
// size, and a record whose stored offset, length or count leads outside
// its block or piece.
#include <cstdint>

#include "core/log/message_code.h"

namespace trelun {

// The message codes of one loader.
struct LoaderMessages {
  const char* operation;
  MessageCode wrong_kind;
  MessageCode wrong_size;
  MessageCode out_of_range;
  bool chinese_only;  // the kind and size messages exist in Chinese only
  const char* subject_chinese;  // what the loader initialises, in its messages
  const char* subject_english;
  MessageCode deleted = 0;  // a deleted slot, logged at level 21; 0 passes it silently
};

// operation, wrong kind, wrong size, out of range, Chinese only, subjects,
// deleted slot
inline constexpr LoaderMessages kDatabaseMessages{
    "LoadDatabase", 131001001, 131001002, 131001005, false, "数据库", "database"};
inline constexpr LoaderMessages kObjectMessages{
    "LoadObjectData", 131002001, 131002002, 131002007, false, "对象", "object", 131002003};
inline constexpr LoaderMessages kTableMessages{
    "LoadTableData", 131003001, 131003002, 131003005, false, "对象", "object"};
inline constexpr LoaderMessages kCheckMessages{
    "LoadCheckData", 131008001, 131008002, 131008005, false, "Check", "check"};
inline constexpr LoaderMessages kStatisticsMessages{
    "LoadStatisticsData", 131008006, 131008007, 131008008, true, "统计", "statistics"};
inline constexpr LoaderMessages kIndexMessages{
    "LoadIndexData", 131004001, 131004002, 131004006, true, "索引", "index"};

// Checks the block's kind and record size: kOk, or 20 / 15 after the
// loader's message.
[[nodiscard]] int32_t CheckLoaderBlock(const uint8_t* block, int32_t kind, int32_t record_size,
                                       const LoaderMessages& messages);

// Logs the record (block number, record number) and what of it lies out
// of range; returns kBlockDataStructSizeMismatch.
int32_t ReportOutOfRange(const LoaderMessages& messages, int32_t block_number, int64_t record, const char* what);

}  // namespace trelun
