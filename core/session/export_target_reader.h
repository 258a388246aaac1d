#pragma once
// SELECT ... INTO OUTFILE 'file' [CHARACTER SET cs] [{FIELDS | COLUMNS}
// [TERMINATED BY 's'] [[OPTIONALLY] ENCLOSED BY 'c'] [ESCAPED BY 'c']]
// [LINES [STARTING BY 's'] [TERMINATED BY 's']] and SELECT ... INTO
// DUMPFILE 'file': the file a query block's rows go to, read by the
// server's parser and the client's alike. A format is recorded only when
// an option is written; it then holds every option, the defaults (tab,
// no enclosure, backslash, no starter, newline) for those left out.
//
// `Host` is the parser's side: W(), New, Load and Edit as in
// into_list_reader.h, StringLiteral (a quoted string word, its escapes
// resolved) and StoreText (text and a NUL as a record).
#include <cstdint>
#include <string>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"

namespace trelun {

template <typename Host>
class ExportTargetReader {
 public:
  // Words `first` (OUTFILE or DUMPFILE) to `end` - 1 of the block `block`.
  ExportTargetReader(Host& host, int32_t first, int32_t end, uint32_t block)
      : h_(host), at_(first), end_(end), block_(block) {}

  int32_t Run() {
    const auto previous = h_.template Load<QueryBlock>(block_);
    if (previous.outfile_name != 0 || previous.into_chain != 0) return Fail();
    const uint8_t kind = W().Is(at_, "DUMPFILE") ? kOutfileDump : kOutfileLines;
    ++at_;
    std::string name;
    if (at_ >= end_ || !h_.StringLiteral(at_, name) || name.empty()) return Fail();
    ++at_;
    uint32_t name_text = 0;
    if (int32_t code = h_.StoreText(name, name_text); code != kOk) return code;
    uint32_t format = 0;
    if (kind == kOutfileLines && at_ < end_) {
      if (int32_t code = ReadFormat(format); code != kOk) return code;
    }
    if (at_ != end_) return Fail();
    h_.template Edit<QueryBlock>(block_, [&](QueryBlock& b) {
      b.outfile_name = name_text;
      b.outfile_kind = kind;
      b.export_format = format;
    });
    return kOk;
  }

 private:
  struct Options {
    std::string field_terminator = "\t";
    std::string line_starter;
    std::string line_terminator = "\n";
    std::string charset;
    uint8_t flags = kExportEscaped;
    char enclosure = '\0';
    char escape = '\\';
  };

  const auto& W() const { return h_.W(); }
  int32_t Fail() const { return W().Fail(kSelectSyntaxError, at_ < end_ ? at_ : end_ - 1); }
  bool Word(const char* upper) {
    if (at_ >= end_ || !W().Is(at_, upper)) return false;
    ++at_;
    return true;
  }
  bool String(std::string& out) {
    if (at_ >= end_ || !h_.StringLiteral(at_, out)) return false;
    ++at_;
    return true;
  }
  // ENCLOSED BY and ESCAPED BY take one character, or none ('').
  bool Character(uint8_t flag, char& out, Options& options) {
    std::string value;
    if (!Word("BY") || !String(value) || value.size() > 1) return false;
    options.flags = static_cast<uint8_t>(value.empty() ? options.flags & ~flag : options.flags | flag);
    out = value.empty() ? '\0' : value[0];
    return true;
  }

  bool Charset(Options& options) {
    if (!(Word("CHARACTER") ? Word("SET") : Word("CHARSET"))) return true;
    if (at_ >= end_) return false;
    if (!h_.StringLiteral(at_, options.charset)) options.charset = std::string(W().Text(at_));
    ++at_;
    return !options.charset.empty();
  }

  bool Fields(Options& options) {
    if (!Word("FIELDS") && !Word("COLUMNS")) return true;
    bool any = false;
    for (;; any = true) {
      if (Word("TERMINATED")) {
        if (!Word("BY") || !String(options.field_terminator)) return false;
      } else if (Word("OPTIONALLY")) {
        options.flags = static_cast<uint8_t>(options.flags | kExportOptionallyEnclosed);
        if (!Word("ENCLOSED") || !Character(kExportEnclosed, options.enclosure, options)) return false;
      } else if (Word("ENCLOSED")) {
        if (!Character(kExportEnclosed, options.enclosure, options)) return false;
      } else if (Word("ESCAPED")) {
        if (!Character(kExportEscaped, options.escape, options)) return false;
      } else {
        return any;
      }
    }
  }

  bool Lines(Options& options) {
    if (!Word("LINES")) return true;
    bool any = false;
    for (;; any = true) {
      if (Word("STARTING")) {
        if (!Word("BY") || !String(options.line_starter)) return false;
      } else if (Word("TERMINATED")) {
        if (!Word("BY") || !String(options.line_terminator)) return false;
      } else {
        return any;
      }
    }
  }

  int32_t ReadFormat(uint32_t& handle) {
    Options options;
    if (!Charset(options) || !Fields(options) || !Lines(options)) return Fail();
    constexpr size_t kLongest = 0xFFFF;
    if (options.field_terminator.size() > kLongest || options.line_starter.size() > kLongest ||
        options.line_terminator.size() > kLongest) {
      return Fail();
    }
    ExportFormat format{};
    if (int32_t code = h_.StoreText(options.field_terminator, format.field_terminator); code != kOk) return code;
    if (int32_t code = h_.StoreText(options.line_starter, format.line_starter); code != kOk) return code;
    if (int32_t code = h_.StoreText(options.line_terminator, format.line_terminator); code != kOk) return code;
    if (!options.charset.empty()) {
      if (int32_t code = h_.StoreText(options.charset, format.charset); code != kOk) return code;
    }
    format.field_terminator_size = static_cast<uint16_t>(options.field_terminator.size());
    format.line_starter_size = static_cast<uint16_t>(options.line_starter.size());
    format.line_terminator_size = static_cast<uint16_t>(options.line_terminator.size());
    format.flags = options.flags;
    format.enclosure = static_cast<uint8_t>(options.enclosure);
    format.escape = static_cast<uint8_t>(options.escape);
    if (int32_t code = h_.template New<ExportFormat>(handle); code != kOk) return code;
    h_.template Edit<ExportFormat>(handle, [&](ExportFormat& f) { f = format; });
    return kOk;
  }

  Host& h_;
  int32_t at_;
  int32_t end_;
  uint32_t block_;
};

}  // namespace trelun
