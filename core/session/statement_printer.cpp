/*
 * Turns one statement document into readable text by walking its records from the head at offset
 * 0. Print queues the head, and Run takes queued handles in order, finds the row for each kind and
 * hands the record's bytes to that row's function. The function writes its lines back through the
 * printer, and every nonzero Link it makes queues another record. Document reads are checked by
 * Bytes, where a failure adds a line to the output and sets a flag without stopping the walk.
 * Print turns the flags into its result at the end.
 */
#include "core/session/statement_printer.h"

#include <algorithm>
#include <cstdio>

#include "core/common/result_codes.h"
#include "core/session/statement_printer_records.h"

namespace trelun {
namespace {

// Temp handles (bit 31) name memory outside the main data.
constexpr uint32_t kTempHandleBit = 0x80000000u;
// Limits what is quoted, not what is checked: a text of 5000 bytes must lie wholly inside the
// document, and its first 4096 bytes are shown.
constexpr uint32_t kTextShown = 4096;

// Keeps one value on one line: a newline becomes \x0A, and quotes and backslashes get a backslash
// in front. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
void AppendQuoted(std::string& out, const uint8_t* bytes, uint32_t length) {
  out += '"';
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

RecordPrinter::RecordPrinter(std::span<const uint8_t> document, std::span<const RecordPrinterRow> rows,
                             std::span<const FirstRecordRow> firsts)
    : document_(document), rows_(rows), firsts_(firsts) {}

void RecordPrinter::Field(std::string_view name, uint64_t value) { Line(name, std::to_string(value)); }

void RecordPrinter::SignedField(std::string_view name, int64_t value) { Line(name, std::to_string(value)); }

void RecordPrinter::Line(std::string_view name, std::string_view value) {
  out_ += "  ";
  out_ += name;
  out_ += ": ";
  out_ += value;
  out_ += '\n';
}

void RecordPrinter::Chars(std::string_view name, const void* chars, uint32_t room) {
  const auto* bytes = static_cast<const uint8_t*>(chars);
  // The text ends at the first zero or, when the field is completely filled, at its full room, so
  // no terminator is required.
  const uint32_t length = static_cast<uint32_t>(std::find(bytes, bytes + room, 0) - bytes);
  out_ += "  ";
  out_ += name;
  out_ += ": ";
  AppendQuoted(out_, bytes, length);
  out_ += '\n';
}

void RecordPrinter::Reserved(std::string_view name, const void* bytes, uint32_t size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  // All-zero bytes leave no line, so a printed line means there is something in them.
  if (std::all_of(b, b + size, [](uint8_t c) { return c == 0; })) return;
  out_ += "  ";
  out_ += name;
  out_ += ":";
  for (uint32_t i = 0; i < size; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b[i]);
    out_ += hex;
  }
  out_ += '\n';
}

void RecordPrinter::Link(std::string_view name, uint32_t handle, std::string_view kind) {
  out_ += "  ";
  out_ += name;
  // Zero means no record, so it is not queued.
  if (handle == 0) {
    out_ += ": none\n";
    return;
  }
  out_ += ": @";
  out_ += std::to_string(handle);
  out_ += ' ';
  out_ += kind;
  out_ += '\n';
  queue_.push_back(Pending{handle, kind});
}

void RecordPrinter::TextAt(std::string_view name, uint32_t handle, uint32_t length) {
  const uint8_t* bytes = nullptr;
  if (!Bytes(handle, length, bytes)) return;
  out_ += "  ";
  out_ += name;
  out_ += ": ";
  AppendQuoted(out_, bytes, std::min(length, kTextShown));
  out_ += '\n';
}

void RecordPrinter::TextUntilZero(std::string_view name, uint32_t handle) {
  const uint8_t* bytes = nullptr;
  // Asking for one byte proves that the start lies inside the document, which the search up to the
  // document's end relies on.
  if (!Bytes(handle, 1, bytes)) return;
  const uint8_t* end = document_.data() + document_.size();
  const uint8_t* zero = std::find(bytes, end, 0);
  if (zero == end) {
    Refuse(handle, static_cast<uint32_t>(end - bytes), "text without its terminating zero");
    return;
  }
  TextAt(name, handle, static_cast<uint32_t>(zero - bytes));
}

bool RecordPrinter::Bytes(uint32_t handle, uint32_t size, const uint8_t*& bytes) {
  // The sum is made in 64 bits, since handle 16 with size 0xFFFFFFF8 would wrap to 8 and seem to
  // fit. On failure the refusal is already written and the output pointer is untouched, so callers
  // just return.
  if ((handle & kTempHandleBit) != 0 || uint64_t{handle} + size > document_.size()) {
    Refuse(handle, size, "outside the document");
    return false;
  }
  bytes = document_.data() + handle;
  return true;
}

void RecordPrinter::Line(std::string_view text) {
  out_ += "  ";
  out_ += text;
  out_ += '\n';
}

std::string_view RecordPrinter::FirstRecordKind(uint8_t statement_class) const {
  for (const FirstRecordRow& row : firsts_) {
    if (row.statement_class == statement_class) return row.kind;
  }
  return {};
}

void RecordPrinter::Refuse(uint32_t handle, uint32_t size, std::string_view what) {
  // Stays set for the rest of the walk, so one refusal decides the result even if all later
  // records print well.
  refused_ = true;
  out_ += "  ! refused @";
  out_ += std::to_string(handle);
  out_ += " (";
  out_ += std::to_string(size);
  out_ += " bytes): ";
  out_ += what;
  out_ += '\n';
}

const RecordPrinterRow* RecordPrinter::FindRow(std::string_view kind) const {
  for (const RecordPrinterRow& row : rows_) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

void RecordPrinter::PrintRecord(const Pending& pending) {
  current_ = pending.handle;
  out_ += '@';
  out_ += std::to_string(pending.handle);
  out_ += ' ';
  out_ += pending.kind;
  out_ += '\n';
  const RecordPrinterRow* row = FindRow(pending.kind);
  // An unknown kind is noted and the walk goes on, so the remaining records still appear.
  if (row == nullptr) {
    unknown_kind_ = true;
    out_ += "  ! no printer for this kind\n";
    return;
  }
  const uint8_t* record = nullptr;
  // Checks the fixed size only; variable parts are checked by the print function itself.
  if (!Bytes(pending.handle, row->size, record)) return;
  row->print(*this, record);
}

// Records print in the order their handles are first met, breadth first;
// a record met again (a shared subtree, a loop in a damaged document) is
// not printed twice.
void RecordPrinter::Run() {
  // Goes by index and rereads the size on each turn because printing a record can append to the
  // queue.
  for (size_t next = 0; next < queue_.size(); ++next) {
    // Taken as a copy, since the queue may move its entries when it grows during PrintRecord.
    const Pending pending = queue_[next];
    if (!printed_.emplace(pending.handle, pending.kind).second) continue;
    PrintRecord(pending);
  }
}

int32_t StatementPrinter::Print(std::span<const uint8_t> document, std::string& out) {
  return Print(document, AllRecordPrinters(), AllFirstRecords(), out);
}

int32_t StatementPrinter::Print(std::span<const uint8_t> document, std::span<const RecordPrinterRow> rows,
                                std::span<const FirstRecordRow> firsts, std::string& out) {
  RecordPrinter printer(document, rows, firsts);
  // Queued directly because Link treats handle 0 as none, while the head sits exactly there.
  printer.queue_.push_back(RecordPrinter::Pending{0, "StatementHead"});
  printer.Run();
  // The text is handed over before the result is chosen, so a caller gets the partial output on
  // failure too.
  out = std::move(printer.out_);
  // A refusal outranks an unknown kind: when both occurred, the result is kInvalidData.
  if (printer.refused_) return kInvalidData;
  return printer.unknown_kind_ ? kUnderDevelopment : kOk;
}

}  // namespace trelun
