#pragma once
// Cuts the next statement out of a command text that may hold several:
// quoted text and comments never end a statement, a DELIMITER line sets
// the delimiter for the rest of the text, a stored-routine definition with
// the default delimiter runs to the ";" after the END of its outermost
// BEGIN, and a statement that is a lone executable comment ("/*!40101 SET
// x=1 */;") is the comment's content. The splitter only reads the text;
// the executable-comment cleaner rewrites a copy in place.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun::mysql {

// What carries from one statement of a text to the next: the delimiter.
struct SplitterState {
  static constexpr size_t kMaxDelimiter = 8;
  char delimiter[kMaxDelimiter] = {';'};
  uint8_t delimiter_length = 1;

  std::string_view Delimiter() const { return {delimiter, delimiter_length}; }
  bool DefaultDelimiter() const { return delimiter_length == 1 && delimiter[0] == ';'; }
};

struct StatementSplit {
  // [start, end): the statement, without white space before it, a leading
  // byte-order mark, DELIMITER lines or its delimiter.
  size_t start = 0;
  size_t end = 0;
  // Where the next statement starts; 0 when none follows (fewer than 4
  // bytes are left behind the delimiter and the blanks after it).
  size_t next = 0;
  // A CREATE or ALTER of a procedure, function, trigger or event: the
  // routine parse entry takes it.
  bool routine = false;
  // The statement starts with CREATE or ALTER: executable comments are
  // cleaned from a copy before it is parsed.
  bool rewrite = false;
};

// The statement of `text` that begins at or after `from` (at most
// text.size()). `state` carries the delimiter between the statements of one
// text. With `whole_text`, the statement runs to the end of the text (only
// its kind is decided) and the next start is 0.
StatementSplit SplitStatement(std::string_view text, size_t from, SplitterState* state, bool whole_text = false);

// Nothing but blanks and comments (executable ones count as text).
bool OnlyBlanksAndComments(std::string_view text);

// Turns every executable comment of `text` into plain text: "/*!", the
// version digits and the closing "*/" become blanks. Quoted text and other
// comments are left alone; the length does not change.
void CleanExecutableComments(char* text, size_t length);

}  // namespace trelun::mysql
