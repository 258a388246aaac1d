// The server's file commands: it writes a file record, then the record's
// command byte (1 add, 2 move, 3 resize, 4 drop), then storage command 1;
// each record's byte is answered here with 0 or a failure from 247 to 255.
// Paths stay inside the instance folder: an add or move elsewhere is
// refused and a drop deletes nothing outside it.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_walk.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "storage_service/persistence_environment.h"
#include "storage_service/storage_file_io.h"

namespace trelun::storage_service {
namespace {

using formats::FileCommandResult;
constexpr const char* kLogName = "MemFileCMD";
constexpr uint8_t kAdd = 1;
constexpr uint8_t kMove = 2;
constexpr uint8_t kResize = 3;
constexpr uint8_t kDrop = 4;
constexpr size_t kCommandBuffer = 0x400000;

// Turns a result into the byte that MemFileCMD posts back into the record's command field.
uint8_t Result(FileCommandResult result) { return static_cast<uint8_t>(result); }

// Owned copies of the record fields that the commands check and log. Being std::string, they give
// the log calls zero-terminated text.
struct RecordText {
  std::string path;
  std::string mapping_name;
  uint8_t number = 0;
  uint8_t type = 0;
};

RecordText ReadRecord(const uint8_t* record) {
  RecordText text;
  text.path = std::string(ReadFileRecordPath(record));
  text.mapping_name = std::string(ReadTextField(reinterpret_cast<const QuoltFileRecord*>(record)->tablespace));
  text.number = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
  text.type = LAYOUT_LOAD(record, QuoltFileRecord, file_type);
  return text;
}

// The 4 MiB buffer of a command, or the module's own when it cannot be had.
class CommandBuffer {
 public:
  // own_ is declared before span_ and so is initialised first, which the choice here depends on. A
  // failed allocation leaves own_ null, and the command then works in smaller pieces through the
  // fallback.
  explicit CommandBuffer(std::vector<std::byte>& fallback)
      : own_(new (std::nothrow) std::byte[kCommandBuffer]),
        span_(own_ != nullptr ? std::span<std::byte>(own_.get(), kCommandBuffer) : std::span<std::byte>(fallback)) {}
  // Handed out as a pointer because NewFile takes one; the other commands dereference it and pass
  // the span by value.
  std::span<std::byte>* span() { return &span_; }

 private:
  std::unique_ptr<std::byte[]> own_;
  std::span<std::byte> span_;
};

}  // namespace

// Runs every command waiting in the file blocks of the system file. Returns -1 only if the walk
// over the blocks fails; the outcome of a single command goes into its record, not into this
// result.
int32_t PersistenceEnvironment::FileCMD(StorageThreadContext* context) {
  const SystemFileImage image = header();
  if (!image.valid()) return 0;
  KindBlockWalk walk(image, system_kind::kFiles);
  SystemBlockRef block;
  int32_t rc;
  while ((rc = walk.Next(&block)) == 0 && block.data != nullptr) {
    if (MemFileCMD(context, block.data) != 0) break;
  }
  if (rc != 0) {
    TraceText("FileCMD", kLogFailedLoadMemoryFileDataSystem);
    return -1;
  }
  return 0;
}

// Answers the records of one block in order. A command that fails does not hold up the ones behind
// it, apart from the stop case at the end of the loop.
int32_t PersistenceEnvironment::MemFileCMD(StorageThreadContext* context, uint8_t* block) {
  BlockRecords records(block);
  uint8_t* dirty = block + offsetof(SystemBlockHead, dirty);
  for (int32_t i = 0; i < records.count(); ++i) {
    uint8_t* record = records.At(i);
    uint8_t result = 0;
    bool stop_block = false;
    switch (LoadFileCommand(record)) {
      case kAdd:
        result = AddFile(context, record, dirty, &stop_block);
        break;
      case kMove:
        result = MoveFile(context, record);
        break;
      case kResize:
        result = ResizeFile(context, record);
        break;
      case kDrop:
        result = DropFile(record);
        break;
      // Here continue moves the for loop on without posting anything. An idle 0 stays, and so does
      // an earlier failure code such as 250, until the server writes a new command.
      default:
        continue;
    }
    // Posted last, when the file work and the registry change are finished, so whoever reads the
    // answer finds them done.
    PostFileCommand(record, result);
    // A refused system-file record or no memory: the later records keep
    // their commands until the next run.
    if (stop_block) return 0;
  }
  return 0;
}

// Checks the record against the registry, creates the file and registers it. The checks come
// before any file work, so a refused add leaves nothing behind.
uint8_t PersistenceEnvironment::AddFile(StorageThreadContext* context, uint8_t* record, uint8_t* block_dirty,
                                        bool* stop_block) {
  const RecordText text = ReadRecord(record);
  uint8_t duplicate = 0;
  // Number, path and mapping name must each be unique among the registered files. The first clash
  // found decides the code: a record that repeats both number and path reports the number.
  if (StorageFileEntry* found = files_.Find(text.number); found != nullptr) {
    Trace(kLogName, kLogSystemReceivedCommandCreateNewMemory, text.number, found->path.c_str(), text.path.c_str());
    duplicate = Result(FileCommandResult::kDuplicateFileNumber);
  } else if (StorageFileEntry* same_path = files_.FindPath(text.path); same_path != nullptr) {
    Trace(kLogName, kLogSystemReceivedCommandCreateNewMemoryInPersistenceFileCommands,
          text.path.c_str(), same_path->file_number, text.number);
    duplicate = Result(FileCommandResult::kDuplicatePath);
  } else if (StorageFileEntry* same_name = files_.FindMappingName(text.mapping_name); same_name != nullptr) {
    Trace(kLogName, kLogSystemReceivedCommandCreateNewMemoryFileButMemory,
          text.mapping_name.c_str(), same_name->file_number, text.number);
    duplicate = Result(FileCommandResult::kDuplicateMappingName);
  }
  // Tested after the duplicate checks but returned ahead of them: a second system file is answered
  // with its own code even when its number is also taken, and it stops the block.
  if (text.type == static_cast<uint8_t>(formats::DataFileType::kSystemFile)) {
    Trace(kLogName, kLogSystemReceivedCommandCreateNewSystem,
          text.path.c_str(), text.mapping_name.c_str(), text.number);
    *stop_block = true;
    return Result(FileCommandResult::kSystemFileAddRefused);
  }
  if (duplicate != 0) return duplicate;
  const auto type = static_cast<formats::DataFileType>(text.type);
  // Shared ending for failures with the same log text; only the message code differs by caller.
  auto fail = [&](MessageCode code) {
    Trace(kLogName, 1, code,
          LocalText("系统收到创建新内存文件的命令，但执行新内存文件失败，文件编号：%d，文件路径：%s，内存文件名：%s",
                    "The system received command to create new memory files but failed to execute new memory files, file number: %d, file path: %s, memory file name: %s"),
          text.number, text.path.c_str(), text.mapping_name.c_str());
    return Result(FileCommandResult::kAddFailed);
  };
  // Numbers up to the system file's own are reserved, a region needs a name, and the path must lie
  // inside the instance folder.
  if (text.number <= kSystemFileNumber || text.mapping_name.empty() || !InsideInstance(text.path)) {
    return fail(10060016);
  }
  // MakeStorage would return null in this case, and the NewFile call below would go through that
  // null pointer.
  if (formats::IsCachedFileType(type) && (cache_ == nullptr || options_.cache_hooks == nullptr)) {
    Trace(kLogName, kLogSystemReceivedCommandCreateNewMemoryFilesButDisk,
          text.number, text.path.c_str(), text.mapping_name.c_str());
    return Result(FileCommandResult::kAddFailed);
  }
  // Ties the new entry to its record in the mapped image and sets the record's loaded count to 0.
  std::unique_ptr<StorageFileEntry> entry = EntryFromRecord(record, block_dirty);
  entry->storage = MakeStorage(type);
  CommandBuffer buffer(work_buffer_);
  const uint16_t database_id = LAYOUT_LOAD(header().header(), SystemFileHeader, database_id);
  if (entry->storage->NewFile(&context->held.locks, entry.get(), buffer.span(), database_id, &status_,
                              status_block()) != 0) {
    (void)entry->storage->Release();  // always 0
    return fail(10060016);
  }
  // Registered only once the file exists. Before this the entry belongs to this method alone, and
  // an early return destroys it without the save pass ever seeing it.
  files_.AddFront(std::move(entry));
  return Result(FileCommandResult::kDone);
}

// Gives a registered file a new path. The file is looked up by number, and the record supplies the
// new path.
uint8_t PersistenceEnvironment::MoveFile(StorageThreadContext* context, uint8_t* record) {
  const RecordText text = ReadRecord(record);
  // A clash counts only against another file: a record naming the path its own file already has
  // passes this test.
  if (StorageFileEntry* same_path = files_.FindPath(text.path);
      same_path != nullptr && same_path->file_number != text.number) {
    Trace(kLogName, kLogSystemReceivedCommandModifyPhysicalFile,
          same_path->path.c_str(), same_path->file_number, text.number);
    return Result(FileCommandResult::kDuplicatePath);
  }
  StorageFileEntry* entry = files_.Find(text.number);
  if (entry == nullptr) {
    Trace(kLogName, kLogSystemReceivedCommandModifyPhysicalFileInPersistenceFileCommands,
          text.number, text.path.c_str(), text.mapping_name.c_str());
    return Result(FileCommandResult::kFileNotFound);
  }
  // Starts as a failure, so a path outside the instance folder, an entry without storage, or a
  // cached file without a cache all end as a failed move.
  int32_t rc = 1;
  if (InsideInstance(text.path) && entry->storage != nullptr) {
    CommandBuffer buffer(work_buffer_);
    if (formats::IsCachedFileType(entry->file_type)) {
      if (cache_ != nullptr) {
        // The cache is told which file is moving before its path changes, and the number goes back
        // to 0 afterwards whether or not the move succeeded.
        cache_->set_moving_file(text.number);
        platform::SleepMs(1);
        rc = entry->storage->ChangeFilePath(&context->held.locks, entry, text.path, *buffer.span(), status_block(),
                                            ReadUseBuffer());
        cache_->set_moving_file(0);
      }
    } else {
      const std::string old_path = entry->path;
      // Save2File takes its target from the entry, so the new path must be in place before the
      // call. The old one is restored on failure, and the registry keeps pointing at the file that
      // is still valid.
      entry->path = text.path;
      rc = entry->storage->Save2File(entry, true);
      if (rc != 0) entry->path = old_path;
    }
  }
  if (rc != 0) {
    Trace(kLogName, kLogSystemReceivedCommandModifyPhysicalFileInPersistenceFileCommands23,
          text.path.c_str(), text.mapping_name.c_str());
    return Result(FileCommandResult::kMoveFailed);
  }
  return Result(FileCommandResult::kDone);
}

// Grows the system file with zeros up to the given size. A size at or below the present one writes
// nothing, leaves the header as it is and still answers done.
uint8_t PersistenceEnvironment::ResizeSystemFile(StorageThreadContext* context, int64_t size) {
  // The same lock under which SavePass saves the system file, so its blocks are not written while
  // the file is being extended.
  CTrelunCriticalSectionPtr hold(module_lock_, context);
  platform::File& file = system_file_.read_write_file;
  const auto current = static_cast<int64_t>(GetFileHandleSize(file));
  // The buffer is shared with the save pass and may still hold block data, which would otherwise
  // end up in the new part of the file.
  std::fill(work_buffer_.begin(), work_buffer_.end(), std::byte{0});
  // Zeros from the file's present end: a second resize never appends past
  // the size the record asks for.
  for (int64_t position = current; position < size;) {
    // Full buffers first, then the remainder: growing from 5 MiB to 7.5 MiB writes pieces of 1, 1
    // and 0.5 MiB.
    const int64_t piece = std::min<int64_t>(static_cast<int64_t>(work_buffer_.size()), size - position);
    int rc = file.WriteAt(static_cast<uint64_t>(position), work_buffer_.data(), static_cast<size_t>(piece));
    if (rc == 0 && options_.write_fails && options_.write_fails(system_file_.path, position, piece)) rc = EIO;
    if (rc != 0) {
      Trace(kLogName,
            piece == static_cast<int64_t>(work_buffer_.size()) ? kLogFileCommandWriteFailed : kLogFileCommandWriteShort,
            rc, system_file_.path.c_str(), static_cast<long long>(position), static_cast<int>(piece));
      // What was already appended stays in the file. The header still states the old size, and a
      // repeated command carries on from the new end.
      return Result(FileCommandResult::kResizeFailed);
    }
    position += piece;
  }
  if (FlushFileHandle(file) != 0) return Result(FileCommandResult::kResizeFailed);
  // Raised only after the zeros are flushed. A header stating more than the file holds would be
  // refused by the check in OpenSystemFile at the next start.
  if (size > current) LAYOUT_STORE(header().header(), SystemFileHeader, file_size, size);
  return Result(FileCommandResult::kDone);
}

uint8_t PersistenceEnvironment::ResizeFile(StorageThreadContext* context, uint8_t* record) {
  const RecordText text = ReadRecord(record);
  const int64_t size = LAYOUT_LOAD(record, QuoltFileRecord, file_size);
  // Decided by type before the registry is searched, because the system file has no entry there.
  if (text.type == static_cast<uint8_t>(formats::DataFileType::kSystemFile)) return ResizeSystemFile(context, size);
  StorageFileEntry* entry = files_.Find(text.number);
  // An entry whose storage was never set up cannot be resized and gets the same answer as an
  // unknown number.
  if (entry == nullptr || entry->storage == nullptr) {
    Trace(kLogName, kLogSystemReceivedCommandModifyPhysicalFileInPersistenceFileCommands31,
          text.number, text.path.c_str(), text.mapping_name.c_str());
    return Result(FileCommandResult::kFileNotFound);
  }
  CommandBuffer buffer(work_buffer_);
  const int64_t stamp = LAYOUT_LOAD(header().header(), SystemFileHeader, checkpoint_timestamp);
  if (entry->storage->ChangeFileSize(&context->held.locks, entry, stamp, *buffer.span(), head_buffer_, size) != 0) {
    Trace(kLogName, kLogSystemReceivedCommandModifyPhysicalFileInPersistenceFileCommands32,
          text.path.c_str(), text.mapping_name.c_str());
    return Result(FileCommandResult::kResizeFailed);
  }
  return Result(FileCommandResult::kDone);
}

// Takes a file out of service and deletes it from disk. Only the number is used to find it; the
// record's path and name serve the log message for an unknown file.
uint8_t PersistenceEnvironment::DropFile(uint8_t* record) {
  const RecordText text = ReadRecord(record);
  // Removal comes first and hands over ownership, so no later save or flush loop finds the file.
  // The entry itself is destroyed when this method returns.
  std::unique_ptr<StorageFileEntry> entry = files_.Remove(text.number);
  if (entry == nullptr) {
    Trace(kLogName, kLogSystemReceivedCommandDeletePhysicalFile,
          text.number, text.path.c_str(), text.mapping_name.c_str());
    return Result(FileCommandResult::kFileNotFound);
  }
  if (entry->storage != nullptr) (void)entry->storage->Release();  // always 0
  entry->storage.reset();
  // Best effort: a region left behind is removed with the instance's
  // leftovers when the service stops.
  if (!formats::IsCachedFileType(entry->file_type)) (void)platform::RemoveSharedMemory(entry->mapping_name);
  // Deletes the path held by the entry, not the one now in the record. A path outside the instance
  // folder is left alone and logged as EPERM; otherwise a failed unlink gives its errno.
  const int rc = InsideInstance(entry->path) ? (unlink(entry->path.c_str()) == 0 ? 0 : errno) : EPERM;
  if (rc == 0) {
    Trace(kLogName, kLogDeletedDiskFileSuccessfully, text.number, entry->path.c_str(), entry->mapping_name.c_str());
  } else {
    Trace(kLogName, kLogSystemReceivedCommandDeletePhysicalFilePathButFailed,
          rc, text.number, entry->path.c_str(), entry->mapping_name.c_str());
  }
  // The answer is done even if the disk file could not be deleted: the file has already left the
  // registry, so the failure is only logged.
  return Result(FileCommandResult::kDone);
}

}  // namespace trelun::storage_service
