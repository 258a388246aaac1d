#include "client/connection/connect_descriptor.h"

#include <algorithm>
#include <cstdio>

#include "core/common/result_codes.h"
#include "platform/paths.h"

namespace trelun::client {
namespace {

// Which field a keyword's value fills.
enum class Field : uint8_t { kNone, kProtocol, kHost, kPort, kWriteLog, kDatabase, kDirectConnect };

// One keyword an entry state accepts: the counts of "(", ")" and "=" that
// must have been seen when it comes (its value comes after one more "="),
// and the state that follows.
struct KeywordStep {
  int state;
  const char* keyword;
  int open;
  int close;
  int equals;
  Field field;
  int next;
};

constexpr KeywordStep kSteps[] = {
    {1, "DESCRIPTION", 1, 0, 1, Field::kNone, 2},
    {2, "ADDRESS_LIST", 2, 0, 2, Field::kNone, 3},
    {3, "ADDRESS", 3, 0, 3, Field::kNone, 4},
    {4, "PROTOCOL", 4, 0, 4, Field::kProtocol, 5},
    {5, "HOST", 5, 1, 5, Field::kHost, 6},
    {6, "PORT", 6, 2, 6, Field::kPort, 7},
    {7, "WriteLog", 7, 3, 7, Field::kWriteLog, 8},
    {8, "ADDRESS", 8, 5, 8, Field::kNone, 4},  // a further record
    {8, "CONNECT_DATA", 8, 6, 8, Field::kNone, 9},
    {9, "DATABASENAME", 9, 6, 9, Field::kDatabase, 10},
    {10, "DIRECTCONNECT", 10, 8, 10, Field::kDirectConnect, 11},
};

constexpr int kAfterDirectConnect = 11;

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

bool IsLineEnd(char c) { return c == '#' || c == '\r' || c == '\n'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

bool IsTruePrefix(std::string_view value) {
  return !value.empty() && value.size() <= 4 && SameText(value, std::string_view("TRUE").substr(0, value.size()));
}

class DescriptorReader {
 public:
  explicit DescriptorReader(std::string_view wanted) : wanted_(wanted) { StartEntry(); }

  // False on a syntax error; found() tells whether the wanted entry ended.
  bool ReadPiece(std::string_view piece) {
    piece_ = piece;
    for (size_t i = 0; i < piece_.size() && !found_;) {
      const char c = piece_[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (IsLineEnd(c)) {
        return true;
      } else if (c == '(') {
        ++open_;
        ++i;
      } else if (c == '=') {
        ++equals_;
        ++i;
      } else if (c == ')') {
        ++close_;
        ++i;
        if (EntryEnds()) FinishEntry();
      } else if (IsWordChar(c)) {
        if (!ReadWord(&i)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  bool found() const { return found_; }
  DescriptorEntry& entry() { return entry_; }

 private:
  void StartEntry() {
    state_ = 0;
    open_ = close_ = equals_ = 0;
    pending_ = nullptr;
    entry_ = DescriptorEntry{};
    entry_.addresses.emplace_back();
  }

  bool EntryEnds() const {
    if (pending_ != nullptr) return false;
    if (state_ == 10) return open_ == 9 && close_ == 9 && equals_ == 10;
    return state_ == kAfterDirectConnect && open_ == 10 && close_ == 10 && equals_ == 11;
  }

  void FinishEntry() {
    if (SameText(entry_.name, wanted_)) {
      found_ = true;
      return;
    }
    StartEntry();
  }

  // Something other than the line's end follows position `at`.
  bool Followed(size_t at) const { return at < piece_.size() && !IsLineEnd(piece_[at]); }

  size_t WordLength(size_t at) const {
    size_t end = at;
    while (end < piece_.size() && IsWordChar(piece_[end])) ++end;
    return end - at;
  }

  bool ReadWord(size_t* at) {
    if (state_ == 0) return ReadName(at);
    if (pending_ != nullptr) return ReadValue(at);
    return ReadKeyword(at);
  }

  bool ReadName(size_t* at) {
    const size_t length = WordLength(*at);
    if (open_ != 0 || close_ != 0 || equals_ != 0 || length > kDescriptorWordLimit) return false;
    entry_.name.assign(piece_.substr(*at, length));
    *at += length;
    state_ = 1;
    return true;
  }

  // A keyword matches over its own length; what follows it on the line is
  // read as the next word.
  bool ReadKeyword(size_t* at) {
    for (const KeywordStep& step : kSteps) {
      if (step.state != state_ || open_ != step.open || close_ != step.close || equals_ != step.equals) continue;
      const std::string_view keyword(step.keyword);
      if (!SameText(piece_.substr(*at, keyword.size()), keyword)) continue;
      *at += keyword.size();
      if (!Followed(*at)) return false;
      if (step.field != Field::kNone) {
        pending_ = &step;
        return true;
      }
      Advance(step);
      return true;
    }
    return false;
  }

  bool ReadValue(size_t* at) {
    const KeywordStep& step = *pending_;
    const size_t length = WordLength(*at);
    if (open_ != step.open || close_ != step.close || equals_ != step.equals + 1) return false;
    if (length > kDescriptorWordLimit || !Followed(*at + length)) return false;
    Store(step.field, piece_.substr(*at, length));
    *at += length;
    pending_ = nullptr;
    Advance(step);
    return true;
  }

  void Store(Field field, std::string_view value) {
    DescriptorAddress& address = entry_.addresses.back();
    const std::string_view short_value = value.substr(0, kDescriptorShortValueLimit);
    switch (field) {
      case Field::kProtocol: address.protocol.assign(value); break;
      case Field::kHost: address.host.assign(value); break;
      case Field::kPort: address.port.assign(value); break;
      case Field::kWriteLog: address.write_log.assign(value); break;
      case Field::kDatabase: entry_.database_name.assign(short_value); break;
      case Field::kDirectConnect: entry_.direct_connect = IsTruePrefix(short_value) ? 1 : 0; break;
      case Field::kNone: break;
    }
  }

  void Advance(const KeywordStep& step) {
    if (step.state == 8 && step.next == 4) {
      // Another ADDRESS record: counted again from its own start.
      open_ = 3;
      close_ = 0;
      equals_ = 3;
      entry_.addresses.emplace_back();
    }
    state_ = step.next;
  }

  std::string_view wanted_;
  std::string_view piece_;
  int state_ = 0;
  int open_ = 0;
  int close_ = 0;
  int equals_ = 0;
  const KeywordStep* pending_ = nullptr;  // the keyword whose value comes next
  bool found_ = false;
  DescriptorEntry entry_;
};

// The next piece of text: through the next line feed, at most
// kDescriptorLineLimit characters.
std::string_view NextPiece(std::string_view text, size_t* offset) {
  const std::string_view rest = text.substr(*offset);
  size_t length = std::min(rest.size(), kDescriptorLineLimit);
  const size_t feed = rest.substr(0, length).find('\n');
  if (feed != std::string_view::npos) length = feed + 1;
  *offset += length;
  return rest.substr(0, length);
}

// A descriptor file is small; one that is not is read no further than this.
constexpr size_t kDescriptorFileLimit = 16u << 20;

bool ReadWholeFile(const std::string& path, std::string* text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  size_t got = 0;
  while (text->size() < kDescriptorFileLimit && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text->append(buffer, got);
  }
  std::fclose(file);
  return true;
}

}  // namespace

bool ParseConnectDescriptor(std::string_view text, std::string_view wanted, DescriptorEntry* entry) {
  DescriptorReader reader(wanted);
  size_t offset = 0;
  while (offset < text.size()) {
    if (!reader.ReadPiece(NextPiece(text, &offset))) return false;
    if (reader.found()) {
      *entry = std::move(reader.entry());
      return true;
    }
  }
  return false;
}

std::string FormatDescriptorEntry(std::string_view name, std::string_view host, uint16_t port,
                                  std::string_view database) {
  std::string text(name);
  text += " =\n  (DESCRIPTION =\n    (ADDRESS_LIST =\n      (ADDRESS = (PROTOCOL = TCP)(HOST = ";
  text.append(host);
  text += ")(PORT = " + std::to_string(port) + ")(WriteLog = FALSE))\n    )\n    (CONNECT_DATA =\n      (DATABASENAME = ";
  text.append(database);
  text += ")\n    )\n    (DIRECTCONNECT = TRUE)\n  )\n";
  return text;
}

std::vector<std::string> DescriptorFilePaths() {
  const std::string folder = platform::ProgramFolder();
  return {platform::JoinPath(folder, "Config/Trelun.ini"), platform::JoinPath(folder, "Trelun.ini")};
}

int32_t FindConnectDescriptor(std::string_view wanted, DescriptorEntry* entry) {
  for (const std::string& path : DescriptorFilePaths()) {
    std::string text;
    if (!ReadWholeFile(path, &text)) continue;
    return ParseConnectDescriptor(text, wanted, entry) ? kOk : kServerNotFound;
  }
  return kParseServerFailed;
}

}  // namespace trelun::client
