/*
 * Opens a shared memory mapping by name and accepts it only if its first four bytes are the tag of
 * the record's file type. OpenMemoryMapping hands the image to the caller through *base and
 * otherwise leaves it null. A wrong tag is logged through LogDamagedMemoryFile, which callers can
 * also use for damage they find themselves. Message codes are built from the caller's base plus a
 * fixed offset.
 */
#include "server/storage/memfile/memory_mapping_open.h"

#include <cstring>

#include "core/log/trace.h"
#include "formats/memory_file_image.h"
#include "formats/memory_file_results.h"

namespace trelun {

namespace {

// The tag a file type's image must begin with; null for types not checked.
const char* TagOfType(uint8_t file_type) {
  // A null tag makes OpenMemoryMapping skip the check, so a mapping of another type is accepted as
  // it is.
  switch (file_type) {
    case kMemoryDataFileType: return kMemoryDataFileTag;
    case kMemoryBTreeFileType: return kMemoryBTreeFileTag;
    case kMemoryHashFileType: return kMemoryHashFileTag;
    default: return nullptr;
  }
}

}  // namespace

void LogDamagedMemoryFile(const MemoryFileRecord& record, const MemoryOpenMessages& messages) {
  struct Text {
    int32_t code_offset;
    const char* chinese;
    const char* english;
  };
  static constexpr Text kData{3, "打开内存文件，读取到的数据文件头不正确，数据可能已经损坏！文件路径：%s",
                              "Open memory file, read to the data file header is not correct, data may have been "
                              "damaged! File path: %s"};
  static constexpr Text kBTree{4, "打开内存文件，读取到的B树索引文件头不正确，数据可能已经损坏！文件路径：%s",
                               "Open memory file, read to the B tree index file header is not correct, data may "
                               "have been damaged! File path: %s"};
  static constexpr Text kHash{5, "打开内存文件，读取到的KV索引文件头不正确，数据可能已经损坏！文件路径：%s",
                              "Open memory file, read to the KV index file header is not correct, data may have "
                              "been damaged! File path: %s"};
  // Types other than the two index types get the data file's text. A B-tree file with code base
  // 101002000 is logged as 101002004.
  const Text& text = record.file_type == kMemoryBTreeFileType  ? kBTree
                     : record.file_type == kMemoryHashFileType ? kHash
                                                               : kData;
  Trace(messages.log_name, 1, messages.code_base + text.code_offset, LocalText(text.chinese, text.english),
        record.path.c_str());
}

int32_t OpenMemoryMapping(platform::SharedMemory& mapping, const MemoryFileRecord& record,
                          const MemoryOpenMessages& messages, uint8_t** base) {
  *base = nullptr;
  // Success is returned with *base still null, so a caller has to test the pointer as well as the
  // result.
  if (mapping.is_open()) {
    Trace(messages.log_name, 1, messages.code_base,
          LocalText("内存文件已经打开，是否要再次打开？内存文件名：%s",
                    "The memory file has been opened. Do you want to open it again? Memory file name: %s"),
          record.mapping_name.c_str());
    return kOk;
  }
  if (int rc = mapping.Open(record.mapping_name); rc != 0) {
    Trace(messages.log_name, 1, messages.code_base + 1,
          LocalText("打开内存文件失败，错误码：%d，内存文件名：%s",
                    "Open memory file failed, error code: %d, memory file name: %s"),
          rc, record.mapping_name.c_str());
    return kMemoryFileOpenFailed;
  }
  auto* image = static_cast<uint8_t*>(mapping.data());
  const char* tag = TagOfType(record.file_type);
  // The size is tested first, so that the comparison cannot read past a mapping shorter than the
  // tag.
  if (tag != nullptr && (mapping.size() < 4 || std::memcmp(image, tag, 4) != 0)) {
    LogDamagedMemoryFile(record, messages);
    // Left open, the mapping would make the next call report that the file is already open.
    mapping.Close();
    return kMemoryFileDamaged;
  }
  *base = image;
  return kOk;
}

}  // namespace trelun
