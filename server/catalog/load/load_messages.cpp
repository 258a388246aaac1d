/*
 * Checks a block's head before a loader reads its records, and writes the log lines for what does
 * not fit. The caller's LoaderMessages supplies the operation name, codes and subject, so the
 * loaders share the same texts. Both public functions log first and then return the result code,
 * which callers can pass on without logging again.
 */
#include "server/catalog/load/load_messages.h"

#include <cstdio>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"

namespace trelun {
namespace {

// One of the two block messages: the loader's subject, the stored value
// and the one expected. The texts take the subject first.
void ReportBlockField(const LoaderMessages& messages, MessageCode code, const char* chinese, const char* english,
                      int32_t stored, int32_t expected) {
  // One flag picks both the text and the subject, so the two languages never mix in a line. The
  // formats must take a string and then two integers, in that order.
  const bool in_english = !messages.chinese_only && !IsChineseLanguage();
  char text[512];
  std::snprintf(text, sizeof text, in_english ? english : chinese,
                in_english ? messages.subject_english : messages.subject_chinese, stored, expected);
  TraceText(messages.operation, 1, code, text);
}

}  // namespace

// The kind is compared before the record size, so a block that fails both is reported only as the
// wrong kind.
int32_t CheckLoaderBlock(const uint8_t* block, int32_t kind, int32_t record_size, const LoaderMessages& messages) {
  const int32_t stored_kind = LAYOUT_LOAD(block, SystemBlockHead, object_id);
  if (stored_kind != kind) {
    ReportBlockField(messages, messages.wrong_kind, "初始化%s数据时，发现传入块的OBJECTID不正确，OBJECTID：%d，正确值为：%d",
                     "When initializing the %s data, you find that the OBJECTID of the incoming block is incorrect, "
                     "OBJECTID: %d, with the correct value of: %d",
                     stored_kind, kind);
    return kObjectMapIdIncorrect;
  }
  const int32_t stored_size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  if (stored_size != record_size) {
    ReportBlockField(messages, messages.wrong_size,
                     "初始化%s数据时，发现传入块的m_nBlockDataStructSize数据不正确，m_nBlockDataStructSize：%d，正确值为：%d",
                     "When initializing the %s data, m_nBlockDataStructSize data passed into the block is found to be "
                     "incorrect, and m_nBlockDataStructSize: %d with the correct value of: %d",
                     stored_size, record_size);
    return kBlockDataStructSizeMismatch;
  }
  return kOk;
}

// `record` is 64 bits wide and need not be a record number: the foreign-key loader passes its bad
// record count here. The returned code is the same as for a wrong record size, so only the log
// tells the two apart.
int32_t ReportOutOfRange(const LoaderMessages& messages, int32_t block_number, int64_t record, const char* what) {
  Trace(messages.operation, 1, messages.out_of_range,
        LocalText("加载字典记录时发现越界的数据，块号：%d，记录号：%lld，内容：%s",
                  "A dictionary record reaches outside its block, block number: %d, record number: %lld, part: %s"),
        block_number, static_cast<long long>(record), what);
  return kBlockDataStructSizeMismatch;
}

}  // namespace trelun
