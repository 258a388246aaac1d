#include "server/protocol/mysql/statement_splitter.h"

#include <algorithm>
#include <cstring>

namespace trelun::mysql {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A statement needs at least this many bytes behind the previous one; less
// is taken for stray characters of the end of the text.
constexpr size_t kLeastRemainder = 4;
constexpr size_t kLeastRemainderAfterComment = 8;

uint8_t At(std::string_view text, size_t i) { return static_cast<uint8_t>(text[i]); }

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsWordByte(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool IsQuote(uint8_t c) { return c == '\'' || c == '"' || c == '`'; }

bool WordIs(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

bool StartsAt(std::string_view text, size_t i, std::string_view what) {
  return text.size() - i >= what.size() && text.compare(i, what.size(), what) == 0;
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && IsBlank(At(text, i))) ++i;
  return i;
}

size_t WordEnd(std::string_view text, size_t i) {
  while (i < text.size() && IsWordByte(At(text, i))) ++i;
  return i;
}

// From an opening quote to the byte after its closing one (or the end). A
// doubled quote closes and opens again, which splits the same way.
size_t SkipQuote(std::string_view text, size_t i) {
  const char quote = text[i];
  for (size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == quote) {
      return j + 1;
    }
  }
  return text.size();
}

// To the line feed or carriage return that ends a line comment.
size_t SkipLine(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
  return i;
}

// From "/*" to the byte after "*/" (or the end).
size_t SkipBlockComment(std::string_view text, size_t i) {
  const size_t close = text.find("*/", i + 2);
  return close == std::string_view::npos ? text.size() : close + 2;
}

bool IsLineComment(std::string_view text, size_t i) {
  return text[i] == '#' || StartsAt(text, i, "--");
}

// Behind a delimiter: past control bytes, blanks and (with the default
// delimiter) further semicolons; 0 when too little is left for a statement.
size_t NextStart(std::string_view text, size_t after, bool skip_semicolons, size_t least) {
  size_t i = after;
  while (i < text.size() && (At(text, i) <= 0x20 || (skip_semicolons && text[i] == ';'))) ++i;
  return text.size() - i < least ? 0 : i;
}

// One pass over a statement's characters. Words are only looked at on the
// full path: they decide DELIMITER lines, routine definitions and where a
// routine body ends.
class Splitter {
 public:
  Splitter(std::string_view text, SplitterState* state, bool whole_text)
      : text_(text), state_(state), whole_text_(whole_text) {}

  StatementSplit Run(size_t from) {
    size_t i = from;
    if (i == 0 && StartsAt(text_, 0, kByteOrderMark)) i = kByteOrderMark.size();
    i = SkipBlanks(text_, i);
    result_.start = i;
    if (i < text_.size()) {
      const char first = static_cast<char>(text_[i] & ~0x20);
      words_ = !(first == 'I' || first == 'R' || first == 'S' || first == 'U');
    }
    while (i < text_.size()) {
      if (Step(&i)) return result_;
    }
    result_.end = text_.size();
    result_.next = 0;
    return result_;
  }

 private:
  enum class Check { kNone, kCreate, kAlter };

  // Handles what starts at *i and moves past it; true when the statement ended.
  bool Step(size_t* i) {
    const uint8_t c = At(text_, *i);
    if (comment_open_ && StartsAt(text_, *i, "*/")) return CloseExecutableComment(i);
    if (IsQuote(c)) {
      *i = SkipQuote(text_, *i);
      pending_semicolon_ = false;
      if (check_ != Check::kNone) definer_value_ = false;
      LeaveStart();
      return false;
    }
    if (StartsAt(text_, *i, state_->Delimiter())) return AtDelimiter(i);
    if (c == '\n' || c == '\r') {
      line_start_ = true;
      ++*i;
      return false;
    }
    if (c == ' ' || c == '\t') {
      ++*i;
      return false;
    }
    if (IsLineComment(text_, *i)) {
      *i = SkipLine(text_, *i);
      return false;
    }
    if (StartsAt(text_, *i, "/*")) {
      if (!comment_open_ && StartsAt(text_, *i, "/*!")) {
        OpenExecutableComment(i);
      } else {
        *i = SkipBlockComment(text_, *i);
      }
      return false;
    }
    if (IsWordByte(c)) {
      const size_t end = WordEnd(text_, *i);
      if (words_) return OnWord(i, end);
      *i = end;
    } else {
      if (words_) OnPunctuation(c);
      ++*i;
    }
    LeaveStart();
    return false;
  }

  void LeaveStart() {
    line_start_ = false;
    statement_start_ = false;
  }

  bool AtDelimiter(size_t* i) {
    const size_t length = state_->delimiter_length;
    // A ";" in a routine body with the default delimiter may be followed by
    // the END that closes it; one inside an executable comment or a text
    // taken whole ends nothing.
    if (routine_body_open() || comment_open_ || whole_text_) {
      if (routine_body_open()) pending_semicolon_ = true;
      *i += length;
      LeaveStart();
      return false;
    }
    Finish(*i, *i + length, kLeastRemainder);
    return true;
  }

  // A routine defined with the default delimiter whose BEGIN block is open.
  bool routine_body_open() const { return result_.routine && state_->DefaultDelimiter() && depth_ > 0; }

  void Finish(size_t end, size_t after, size_t least) {
    result_.end = end;
    result_.next = NextStart(text_, after, state_->DefaultDelimiter(), least);
  }

  void OpenExecutableComment(size_t* i) {
    comment_open_ = true;
    comment_at_start_ = statement_start_;
    size_t j = *i + 3;
    while (j < text_.size() && text_[j] >= '0' && text_[j] <= '9') ++j;
    j = SkipBlanks(text_, j);
    comment_content_ = j;
    *i = j;
  }

  // A lone executable comment followed by the delimiter (or the end) is
  // the statement; otherwise splitting goes on behind it.
  bool CloseExecutableComment(size_t* i) {
    comment_open_ = false;
    const size_t close = *i;
    *i += 2;
    if (!comment_at_start_ || whole_text_) {
      LeaveStart();
      return false;
    }
    const size_t k = SkipBlanks(text_, *i);
    const bool at_delimiter = StartsAt(text_, k, state_->Delimiter());
    if (k < text_.size() && !at_delimiter) {
      LeaveStart();
      return false;
    }
    result_.start = comment_content_;
    result_.rewrite = false;
    Finish(close, at_delimiter ? k + state_->delimiter_length : *i, kLeastRemainderAfterComment);
    return true;
  }

  bool OnWord(size_t* i, size_t end) {
    const std::string_view word = text_.substr(*i, end - *i);
    if (line_start_ && WordIs(word, "DELIMITER")) {
      SetDelimiter(end, i);
      return false;
    }
    *i = end;
    if (result_.routine && state_->DefaultDelimiter()) {
      if (RoutineWord(word, i)) return true;
    }
    if (check_ != Check::kNone) {
      CheckDefinitionWord(word);
    } else if (statement_start_) {
      if (WordIs(word, "CREATE")) check_ = Check::kCreate;
      if (WordIs(word, "ALTER")) check_ = Check::kAlter;
      result_.rewrite = check_ != Check::kNone;
    }
    LeaveStart();
    return false;
  }

  // "DELIMITER x": up to 8 non-blank bytes; the statement starts behind it.
  void SetDelimiter(size_t word_end, size_t* i) {
    size_t j = word_end;
    while (j < text_.size() && (text_[j] == ' ' || text_[j] == '\t')) ++j;
    const size_t from = j;
    while (j < text_.size() && j - from < SplitterState::kMaxDelimiter && At(text_, j) > 0x20) ++j;
    if (j > from) {
      std::memcpy(state_->delimiter, text_.data() + from, j - from);
      state_->delimiter_length = static_cast<uint8_t>(j - from);
    }
    j = SkipBlanks(text_, j);
    result_.start = j;
    *i = j;
    line_start_ = true;
    statement_start_ = true;
  }

  // Routine bodies with the default delimiter: BEGIN opens a block, "; END
  // [label];" closes one; the statement ends at the ";" that closes the
  // outermost. A body without a block ends at its first ";".
  bool RoutineWord(std::string_view word, size_t* i) {
    if (WordIs(word, "BEGIN")) {
      ++depth_;
    } else if (pending_semicolon_ && WordIs(word, "END")) {
      const size_t close = BlockEndSemicolon(*i);
      if (close != std::string_view::npos) {
        if (depth_ > 0) --depth_;
        if (depth_ == 0 && !whole_text_) {
          Finish(close, close + 1, kLeastRemainder);
          return true;
        }
        *i = close;
      }
    }
    pending_semicolon_ = false;
    return false;
  }

  // After END: an optional label (not IF, WHILE, LOOP, REPEAT or CASE),
  // then ";": the position of that ";", else npos.
  size_t BlockEndSemicolon(size_t i) const {
    size_t j = SkipBlanks(text_, i);
    const size_t label_end = WordEnd(text_, j);
    if (label_end > j) {
      const std::string_view label = text_.substr(j, label_end - j);
      for (std::string_view inner : {"IF", "WHILE", "LOOP", "REPEAT", "CASE"}) {
        if (WordIs(label, inner)) return std::string_view::npos;
      }
      j = SkipBlanks(text_, label_end);
    }
    return j < text_.size() && text_[j] == ';' ? j : std::string_view::npos;
  }

  // The words between CREATE (or ALTER) and the kind of object.
  void CheckDefinitionWord(std::string_view word) {
    if (definer_value_) {  // the user or host of DEFINER=user@host
      definer_value_ = false;
      return;
    }
    if (WordIs(word, "DEFINER")) return;
    if (check_ == Check::kCreate) {
      if (WordIs(word, "USER") || WordIs(word, "CURRENT_USER")) return;
      for (std::string_view kind : {"FUNCTION", "PROCEDURE", "TRIGGER", "EVENT"}) {
        if (WordIs(word, kind)) result_.routine = true;
      }
    } else if (WordIs(word, "EVENT")) {
      result_.routine = true;
    }
    check_ = Check::kNone;
  }

  void OnPunctuation(uint8_t c) {
    if (result_.routine) pending_semicolon_ = false;
    if (check_ == Check::kNone) return;
    if (c == '=' || c == '@') {
      definer_value_ = true;
    } else if (c != '(' && c != ')') {
      check_ = Check::kNone;
    }
  }

  std::string_view text_;
  SplitterState* state_;
  bool whole_text_;
  StatementSplit result_;
  bool words_ = true;
  bool line_start_ = true;
  bool statement_start_ = true;
  bool pending_semicolon_ = false;
  bool comment_open_ = false;
  bool comment_at_start_ = false;
  size_t comment_content_ = 0;
  bool definer_value_ = false;
  Check check_ = Check::kNone;
  uint32_t depth_ = 0;
};

}  // namespace

StatementSplit SplitStatement(std::string_view text, size_t from, SplitterState* state, bool whole_text) {
  Splitter splitter(text, state, whole_text);
  return splitter.Run(std::min(from, text.size()));
}

bool OnlyBlanksAndComments(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (At(text, i) <= 0x20) {
      ++i;
    } else if (IsLineComment(text, i)) {
      i = SkipLine(text, i);
    } else if (StartsAt(text, i, "/*") && !StartsAt(text, i, "/*!")) {
      i = SkipBlockComment(text, i);
    } else {
      return false;
    }
  }
  return true;
}

void CleanExecutableComments(char* text, size_t length) {
  const std::string_view view(text, length);
  size_t i = StartsAt(view, 0, kByteOrderMark) ? kByteOrderMark.size() : 0;
  bool open = false;
  while (i < length) {
    if (IsQuote(At(view, i))) {
      i = SkipQuote(view, i);
    } else if (IsLineComment(view, i)) {
      i = SkipLine(view, i);
    } else if (!open && StartsAt(view, i, "/*!")) {
      std::memset(text + i, ' ', 3);
      i = SkipBlanks(view, i + 3);
      while (i < length && text[i] >= '0' && text[i] <= '9') text[i++] = ' ';
      open = true;
    } else if (open && StartsAt(view, i, "*/")) {
      std::memset(text + i, ' ', 2);
      i += 2;
      open = false;
    } else if (StartsAt(view, i, "/*")) {
      i = SkipBlockComment(view, i);
    } else {
      ++i;
    }
  }
}

}  // namespace trelun::mysql
