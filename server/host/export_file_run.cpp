/*
 * Exports a query's rows to a new file on the server by running the text-protocol result writer
 * into a packet sink. ReadExportTarget first turns a block's stored records into an
 * ExportFileTarget, which WriteExportFile checks before creating the file. The sink joins the
 * writer's packets into payloads, steps through column count, definitions, end mark and rows, and
 * buffers the output for large writes. Finish must follow the last packet, because it writes the
 * remaining buffer and syncs the file. A failure once the file has been created removes it again.
 */
#include "server/host/export_file_run.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "core/text/collation_ids.h"
#include "core/text/column_charset.h"
#include "server/host/load_data_run.h"
#include "server/protocol/mysql/protocol_bson.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/export_file_lines.h"

namespace trelun {
namespace {

// Lines are handed to the file in writes of about this many bytes.
constexpr size_t kWriteBytes = size_t{1} << 20;
// A file name longer than this names no file.
constexpr uint32_t kLongestName = 4096;
// A packet of this payload is continued by the next one.
constexpr size_t kWholePacket = 0xFFFFFF;

// Asks for size + 1 bytes, so the byte after the text must be readable too and an empty text still
// needs a valid handle.
bool ReadText(const ExprEvaluator& evaluator, uint32_t handle, uint32_t size, std::string* out) {
  const uint8_t* place = evaluator.At(handle, size + 1);
  if (handle == 0 || place == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(place), size);
  return true;
}

// A NUL-terminated text of the document.
bool ReadNamedText(const ExprEvaluator& evaluator, uint32_t handle, std::string* out) {
  // The length is unknown, so the range asked for grows a byte at a time and stops at the NUL. The
  // NUL must be among the first 4096 bytes, which leaves 4095 for the text.
  for (uint32_t size = 0; size < kLongestName; ++size) {
    const uint8_t* place = evaluator.At(handle, size + 1);
    if (handle == 0 || place == nullptr) return false;
    if (place[size] == 0) return ReadText(evaluator, handle, size, out);
  }
  return false;
}

// Column types whose values OPTIONALLY ENCLOSED encloses.
bool TextType(uint8_t type) {
  using namespace mysql;
  switch (type) {
    case kTypeVarchar: case kTypeJson: case kTypeEnum: case kTypeSet: case kTypeTinyBlob:
    case kTypeMediumBlob: case kTypeLongBlob: case kTypeBlob: case kTypeVarString: case kTypeString:
      return true;
    default:
      return false;
  }
}

// Reads the text protocol's packets: a length-encoded number or string at
// a time, from a packet's payload.
class PayloadReader {
 public:
  explicit PayloadReader(std::string_view payload) : payload_(payload) {}

  bool Number(uint64_t* value) {
    if (at_ >= payload_.size()) return false;
    const auto first = static_cast<uint8_t>(payload_[at_++]);
    size_t bytes = 0;
    if (first < 0xFB) {
      *value = first;
      return true;
    }
    // The lead byte gives the width of a little-endian number: FC 2C 01 reads as 0x012C, 300. FB
    // and FF match no width, leave bytes at 0 and fail.
    if (first == 0xFC) bytes = 2;
    if (first == 0xFD) bytes = 3;
    if (first == 0xFE) bytes = 8;
    if (bytes == 0 || payload_.size() - at_ < bytes) return false;
    *value = 0;
    for (size_t k = 0; k < bytes; ++k) *value |= uint64_t{static_cast<uint8_t>(payload_[at_ + k])} << (8 * k);
    at_ += bytes;
    return true;
  }
  // A value; *null for the NULL mark.
  bool Value(std::string_view* value, bool* null) {
    *null = at_ < payload_.size() && static_cast<uint8_t>(payload_[at_]) == 0xFB;
    if (*null) {
      ++at_;
      return true;
    }
    uint64_t size = 0;
    // Subtracting what is already read, instead of adding size to at_, keeps a huge size from
    // wrapping past the check.
    if (!Number(&size) || payload_.size() - at_ < size) return false;
    *value = payload_.substr(at_, static_cast<size_t>(size));
    at_ += static_cast<size_t>(size);
    return true;
  }
  bool Skip(size_t bytes) {
    if (payload_.size() - at_ < bytes) return false;
    at_ += bytes;
    return true;
  }
  uint8_t Byte() { return at_ < payload_.size() ? static_cast<uint8_t>(payload_[at_++]) : 0; }

 private:
  std::string_view payload_;
  size_t at_ = 0;
};

// The result writer's packets, cut into rows and written to the file.
class ExportFileSink final : public mysql::ResultPacketSink {
 public:
  // Keeps a reference to target and borrows fd: target must outlive the sink, and the caller
  // closes the descriptor.
  ExportFileSink(const ExportFileTarget& target, int fd) : target_(target), lines_(target.format), fd_(fd) {}

  // The bytes may be cut anywhere. An incomplete packet waits in pending_ for the next call: a
  // header giving length 5 needs 9 bytes before it is taken.
  bool SendPackets(std::span<const uint8_t> packets) override {
    pending_.append(reinterpret_cast<const char*>(packets.data()), packets.size());
    size_t at = 0;
    while (pending_.size() - at >= 4) {
      const auto* head = reinterpret_cast<const uint8_t*>(pending_.data() + at);
      const size_t length = head[0] | size_t{head[1]} << 8 | size_t{head[2]} << 16;
      if (pending_.size() - at - 4 < length) break;
      payload_.append(pending_, at + 4, length);
      at += 4 + length;
      // A full-size packet is not the payload's end. A payload of exactly 0xFFFFFF bytes ends with
      // an empty packet, which then triggers TakePayload.
      if (length == kWholePacket) continue;
      if (!TakePayload()) return false;
      // Cleared only after the payload is handled, since the row's values are views into it.
      payload_.clear();
    }
    pending_.erase(0, at);
    return true;
  }

  // The buffered lines written and the file synced.
  int32_t Finish() {
    if (failure_ == kOk && !Flush()) return failure_;
    if (failure_ == kOk && ::fsync(fd_) != 0) failure_ = kOutfileWriteFailed;
    return failure_;
  }

  // SendPackets can only answer false, so the reason is kept here for WriteExportFile to prefer
  // over the writer's own code.
  int32_t failure() const { return failure_; }
  uint64_t rows() const { return rows_; }

 private:
  enum class Stage : uint8_t { kCount, kDefinitions, kEof, kRows, kDone };

  bool TakePayload() {
    PayloadReader reader(payload_);
    switch (stage_) {
      case Stage::kCount: {
        uint64_t count = 0;
        // An OK packet (first byte 0) gives count 0 and an error packet (0xFF) is no number, so
        // neither passes for a result set.
        if (!reader.Number(&count) || count == 0 || count > mysql::CRecordSetBson::kMaxColumns) return Damaged();
        text_.reserve(static_cast<size_t>(count));
        columns_ = static_cast<size_t>(count);
        stage_ = Stage::kDefinitions;
        return true;
      }
      case Stage::kDefinitions:
        return Definition(reader);
      case Stage::kEof:
        stage_ = Stage::kRows;
        return true;
      case Stage::kRows:
        // A row can also start with FE, as the lead byte of an eight-byte length, but then it has
        // at least 9 bytes. Only a shorter payload is the end mark.
        if (!payload_.empty() && static_cast<uint8_t>(payload_[0]) == 0xFE && payload_.size() < 9) {
          stage_ = Stage::kDone;
          return true;
        }
        return Row(reader);
      case Stage::kDone:
        return true;
    }
    return Damaged();
  }

  // Catalogue, schema, table, original table, name and original name,
  // then the fixed fields: their length, the character set, the width
  // and the type.
  bool Definition(PayloadReader& reader) {
    std::string_view name;
    bool null = false;
    for (int k = 0; k < 6; ++k) {
      if (!reader.Value(&name, &null)) return Damaged();
    }
    uint64_t fixed = 0;
    // Number takes the length of the fixed fields; the 6 bytes skipped are the character set (2)
    // and the width (4), leaving the type next.
    if (!reader.Number(&fixed) || !reader.Skip(6)) return Damaged();
    text_.push_back(TextType(reader.Byte()));
    if (text_.size() == columns_) stage_ = Stage::kEof;
    return true;
  }

  bool Row(PayloadReader& reader) {
    // A dump holds one row at most: the second fails the export, while an empty result leaves an
    // empty file.
    if (++rows_ > 1 && target_.dump) {
      failure_ = kRecordNumberIncorrect;
      return false;
    }
    values_.resize(columns_);
    nulls_.resize(columns_);
    for (size_t k = 0; k < columns_; ++k) {
      bool null = false;
      // A NULL leaves values_[k] untouched, possibly still viewing an earlier row's payload, so
      // nulls_ must be checked before the value is used.
      if (!reader.Value(&values_[k], &null)) return Damaged();
      nulls_[k] = null;
    }
    if (target_.dump) {
      // Values are joined with nothing between them and NULL adds nothing: 'a', NULL, 'b' gives
      // "ab".
      for (size_t k = 0; k < columns_; ++k) {
        if (!nulls_[k]) out_.append(values_[k]);
      }
    } else {
      lines_.AppendLine(
          columns_, [this](size_t k) { return std::pair{nulls_[k] ? nullptr : &values_[k], text_[k]}; }, &out_);
    }
    return out_.size() < kWriteBytes || Flush();
  }

  bool Flush() {
    size_t done = 0;
    while (done < out_.size()) {
      // write may take only part of the buffer, so done advances by what was taken. An interrupted
      // call is retried; a result of 0 counts as failure, or the loop might never end.
      const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure_ = kOutfileWriteFailed;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    out_.clear();
    return true;
  }

  bool Damaged() {
    failure_ = kBadArgument;
    return false;
  }

  const ExportFileTarget& target_;
  ExportLineWriter lines_;
  const int fd_;
  Stage stage_ = Stage::kCount;
  size_t columns_ = 0;
  // One flag per definition read; its size tells when the last of columns_ definitions has
  // arrived.
  std::vector<bool> text_;
  std::vector<std::string_view> values_;
  std::vector<bool> nulls_;
  std::string pending_;
  std::string payload_;
  std::string out_;
  uint64_t rows_ = 0;
  int32_t failure_ = kOk;
};

// The file's entry in its folder lasts once the folder is synced.
bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/data/a.txt" gives "/data". For "/a.txt" the part before the slash is empty, so the root is
  // named explicitly.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

void FormatOf(const ExportFormat& record, LoadFileFormat* format) {
  format->enclosed = (record.flags & kExportEnclosed) != 0;
  format->optionally_enclosed = (record.flags & kExportOptionallyEnclosed) != 0;
  format->enclosure = format->enclosed ? static_cast<char>(record.enclosure) : '\0';
  format->escaped = (record.flags & kExportEscaped) != 0;
  format->escape = format->escaped ? static_cast<char>(record.escape) : '\0';
}

}  // namespace

int32_t ReadExportTarget(const ExprEvaluator& evaluator, const QueryBlock& block, ExportFileTarget* target,
                         std::string* unknown) {
  *target = ExportFileTarget{};
  if (!ReadNamedText(evaluator, block.outfile_name, &target->name)) return kBadArgument;
  target->dump = block.outfile_kind == kOutfileDump;
  if (block.export_format == 0) return kOk;
  const uint8_t* place = evaluator.At(block.export_format, sizeof(ExportFormat));
  if (place == nullptr) return kBadArgument;
  const auto record = LoadRecord<ExportFormat>(place);
  LoadFileFormat& format = target->format;
  // These texts carry their sizes and may contain NUL bytes, so they are not read up to a
  // terminator as names are.
  if (!ReadText(evaluator, record.field_terminator, record.field_terminator_size, &format.field_terminator) ||
      !ReadText(evaluator, record.line_starter, record.line_starter_size, &format.line_starter) ||
      !ReadText(evaluator, record.line_terminator, record.line_terminator_size, &format.line_terminator)) {
    return kBadArgument;
  }
  FormatOf(record, &format);
  if (record.charset == 0) return kOk;
  std::string charset;
  if (!ReadNamedText(evaluator, record.charset, &charset)) return kBadArgument;
  uint8_t id = 0;
  if (!FindCharsetId(charset.data(), static_cast<int32_t>(charset.size()), id)) {
    *unknown = charset;
    return kUnknownCharacterSet;
  }
  // utf8 and utf8mb4 are how values are kept: written as they are.
  target->charset = id == kUtf8CharsetId || id == kUtf8mb4CharsetId ? kBinaryCharsetId : id;
  return kOk;
}

int32_t WriteExportFile(const ExportFileRun& run, const ExportFileTarget& target, mysql::ResultRowSource& rows,
                        uint64_t* written) {
  *written = 0;
  const LoadFileFormat& format = target.format;
  // A file LOAD DATA could not cut back into its rows is not written.
  if (!target.dump && (format.line_terminator.empty() || (format.field_terminator.empty() && !format.enclosed))) {
    // Refused before the file is created, so nothing needs removing.
    return kLoadFormatNotSupported;
  }
  std::string path;
  if (run.files == nullptr || !ServerFilePath(run.files->secure_file_priv, target.name, &path)) return kSecureFilePriv;
  // Set before the open, so the path is available to the error message for any failure from here
  // on.
  if (run.error_argument != nullptr) *run.error_argument = path;
  // O_EXCL makes the existence check and the creation one step. An existing file is never
  // overwritten, and the unlink below is reached only after this call created the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == EEXIST ? kOutfileExists : kOutfileWriteFailed;
  ExportFileSink sink(target, fd);
  uint8_t sequence = 1;
  const mysql::ResultSessionView view{target.charset, mysql::kCharsetBinary, 0};
  int32_t code = kOk;
  {
    mysql::CRecordSetBson writer(view, &sequence, sink, run.columns, 0);
    code = writer.Write(rows, true);
  }
  // The sink's failure is the cause when the writer stopped because a send was refused, so it
  // replaces the writer's code.
  if (sink.failure() != kOk) code = sink.failure();
  if (code == kOk) code = sink.Finish();
  // close stands first in the condition so that it runs on every path; its error counts only when
  // nothing failed earlier.
  if (::close(fd) != 0 && code == kOk) code = kOutfileWriteFailed;
  if (code == kOk && !SyncFolderOf(path)) code = kOutfileWriteFailed;
  if (code != kOk) {
    (void)::unlink(path.c_str());
    return code;
  }
  *written = sink.rows();
  return kOk;
}

}  // namespace trelun
