#pragma once
// The statement-document printer: a test and diagnosis tool that dumps a
// parsed statement as text, from its head through every handle, each record
// once and field by field. Handles count from the head (offset 0), so a
// document dumps the same wherever its bytes lie. A handle whose record
// would reach past the document (or a temp handle, which names memory
// outside the main data) is refused: the dump says so and nothing outside
// the document is read.
//
// What each record kind prints is a row of a printer table
// (statement_printer_records.h); the printer itself knows only the head.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelun {

class RecordPrinter;

// Prints the fields of one record whose fixed part (the row's size) was
// checked to lie inside the document; `record` points at its first byte.
using RecordPrint = void (*)(RecordPrinter& out, const uint8_t* record);

struct RecordPrinterRow {
  std::string_view kind;  // the name handles give the record ("QueryBlock")
  uint32_t size;          // bytes checked before `print` runs
  RecordPrint print;
};

// The record kind that a statement class's first record (head offset 84)
// is printed as.
struct FirstRecordRow {
  uint8_t statement_class;
  std::string_view kind;
};

class RecordPrinter {
 public:
  // ---- For record printers ----
  // One field per line: "  name: value".
  void Field(std::string_view name, uint64_t value);
  void SignedField(std::string_view name, int64_t value);
  // A NUL-terminated name stored inline in at most `room` bytes.
  void Chars(std::string_view name, const void* chars, uint32_t room);
  // Bytes that should be zero: printed only when one is not.
  void Reserved(std::string_view name, const void* bytes, uint32_t size);
  // A handle to a record of `kind`: printed, and the record queued for its
  // own entry (0 prints as "none"). Each record prints once per kind.
  void Link(std::string_view name, uint32_t handle, std::string_view kind);
  // Text of `length` bytes at `handle` (checked), printed quoted.
  void TextAt(std::string_view name, uint32_t handle, uint32_t length);
  // `size` bytes at `handle` when they lie inside the document; otherwise
  // false, the refusal noted in the dump.
  [[nodiscard]] bool Bytes(uint32_t handle, uint32_t size, const uint8_t*& bytes);
  // The handle of the record being printed.
  uint32_t Handle() const { return current_; }
  // Text at `handle` up to its terminating zero byte (checked).
  void TextUntilZero(std::string_view name, uint32_t handle);
  // A free-form line (list elements and the like), indented like fields.
  void Line(std::string_view text);
  // The record kind of the first record of a statement class; empty when
  // the build prints none.
  std::string_view FirstRecordKind(uint8_t statement_class) const;

 private:
  friend class StatementPrinter;
  struct Pending {
    uint32_t handle;
    std::string_view kind;
  };

  RecordPrinter(std::span<const uint8_t> document, std::span<const RecordPrinterRow> rows,
                std::span<const FirstRecordRow> firsts);
  void Run();
  void Line(std::string_view name, std::string_view value);
  void Refuse(uint32_t handle, uint32_t size, std::string_view what);
  void PrintRecord(const Pending& pending);
  const RecordPrinterRow* FindRow(std::string_view kind) const;

  std::span<const uint8_t> document_;
  std::span<const RecordPrinterRow> rows_;
  std::span<const FirstRecordRow> firsts_;
  std::string out_;
  std::vector<Pending> queue_;
  std::set<std::pair<uint32_t, std::string_view>> printed_;
  uint32_t current_ = 0;
  bool refused_ = false;
  bool unknown_kind_ = false;
};

class StatementPrinter {
 public:
  // Dumps the statement whose head is at the first byte of `document`,
  // with every record kind of the build. kOk; kInvalidData when a handle
  // was refused (the dump up to there and the refusal are in `out`);
  // kUnderDevelopment when a record kind has no printer.
  [[nodiscard]] static int32_t Print(std::span<const uint8_t> document, std::string& out);
  // The same with the printer rows given (tests of the printer itself).
  [[nodiscard]] static int32_t Print(std::span<const uint8_t> document, std::span<const RecordPrinterRow> rows,
                                     std::span<const FirstRecordRow> firsts, std::string& out);
};

}  // namespace trelun
