/*
 * Prepares raw statement text for parsing: it cuts off outer parentheses and semicolons in place,
 * reads the first word behind comments, and copies names and string literals out of their quotes.
 * Reading the head trims first, so the caller's pointer and length change, and the pointers in the
 * head refer to the trimmed buffer. Blanking an executable comment needs that same text and head,
 * with the buffer still alive and writable. The name and literal readers stand alone and write
 * only to what the caller passes.
 */
#include "core/parse/statement_head.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/comment_rules.h"
#include "core/parse/keyword_table.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII a-z changes, whatever the locale; bytes of multi-byte characters pass through.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Layers of enclosing parentheses taken off a statement at the most; a
// statement nested deeper than this keeps the rest, which the parsers
// refuse by their nesting bound.
constexpr size_t kMostEnclosingLayers = 1024;
constexpr size_t kNeverCloses = SIZE_MAX;

// Where each "(" of the run of "(" and blanks that begins the text closes
// (kNeverCloses when it does not), found in one pass: the first time the
// depth falls back to k, the (k+1)-th of them closes. Gives their count.
size_t FindLayerCloses(const char* text, size_t length, size_t* closes) {
  size_t opened = 0;
  size_t i = 0;
  for (; i < length && (text[i] == '(' || IsBlank(text[i])); ++i) {
    if (text[i] == '(') ++opened;
  }
  const size_t layers = std::min(opened, kMostEnclosingLayers);
  std::fill(closes, closes + layers, kNeverCloses);
  size_t depth = opened;
  size_t lowest = opened;
  for (; i < length && lowest > 0; ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] != ')' || depth == 0) continue;
    // For ((a)(b)) the depth starts at 2: the ")" at 3 brings it to 1, so closes[1] = 3; the one
    // at 6 only returns to 1 and is ignored; the one at 7 gives closes[0] = 7.
    if (--depth < lowest) {
      lowest = depth;
      // Depths from 1024 up belong to inner parentheses that have no slot in the array.
      if (depth < layers) closes[depth] = i;
    }
  }
  return layers;
}

}  // namespace

// A layer comes off when the "(" that opens the text closes at its end, or
// never (text[1 .. n-2] then never closes more than it opened).
void TrimStatementText(char*& text, size_t& length) {
  size_t closes[kMostEnclosingLayers];
  const char* const base = text;
  const size_t layers = FindLayerCloses(text, length, closes);
  size_t layer = 0;
  bool changed = true;
  while (changed && length > 0) {
    changed = false;
    if (text[length - 1] == ';') {
      text[--length] = '\0';
      changed = true;
    }
    // The recorded closes are offsets from the original start, while `text` moves, so the last
    // byte is measured from `base` too. A close can lie beyond it when an outer layer that never
    // closes has used up that ")": (((a)) loses two layers and becomes (a.
    const size_t last = static_cast<size_t>(text - base) + length - 1;
    if (length >= 2 && text[0] == '(' && text[length - 1] == ')' && layer < layers &&
        (closes[layer] == kNeverCloses || closes[layer] >= last)) {
      ++layer;
      text[--length] = '\0';
      ++text;
      --length;
      // Blanks must go so that text[0] is the next "(" of the opening run, the one `layer` now
      // counts.
      while (length > 0 && IsBlank(text[0])) {
        ++text;
        --length;
      }
      while (length > 0 && IsBlank(text[length - 1])) text[--length] = '\0';
      changed = true;
    }
  }
}

int32_t ParseStatementHead(char*& text, size_t& length, StatementHead& head) {
  // Clearing everything keeps the word NUL-terminated and the pointers null on the error returns
  // as well.
  head = StatementHead{};
  TrimStatementText(text, length);
  const char* p = text;
  const char* end = text + length;
  // Gives NUL at and past the end, so the look-ahead below needs no bounds checks; a NUL inside
  // the text ends the reading too.
  auto at = [&](const char* q) { return q < end ? *q : '\0'; };
  int n = 0;
  while (true) {
    const char c = at(p);
    if (c == '\0') break;
    if (c == '#' || (c == '-' && at(p + 1) == '-' && DashesOpenComment(at(p + 2)))) {
      while (at(p) != '\0' && at(p) != '\r' && at(p) != '\n') ++p;
      n = 0;
      continue;
    }
    if (c == '/' && at(p + 1) == '*') {
      const char* q = p + 3;
      bool executed = at(p + 2) == '!';
      if (executed) {
        while (IsBlank(at(q))) ++q;
        if (IsDigit(at(q))) {
          size_t i = static_cast<size_t>(q - text);
          // A comment that asks for a version above kExecutableCommentVersion is skipped below
          // like an ordinary one.
          executed = ReadCommentVersion(text, length, i) <= kExecutableCommentVersion;
          q = text + i;
          while (at(q) != '\0' && !IsBlank(at(q))) ++q;
        }
      }
      if (executed) {
        head.comment_start = q;
        const char* close = q;
        while (at(close) != '\0' && !(at(close) == '*' && at(close + 1) == '/')) ++close;
        head.comment_end = at(close) == '\0' ? end : close + 2;
        // Reading goes on inside the comment, so its content supplies the first word.
        p = q;
        n = 0;
        continue;
      }
      q = p + 2;
      while (at(q) != '\0' && !(at(q) == '*' && at(q + 1) == '/')) ++q;
      p = at(q) == '\0' ? end : q + 2;
      n = 0;
      continue;
    }
    if (IsLetter(c)) {
      // The thirteenth letter is refused, which leaves word[12] for the NUL.
      if (n == kStatementWordSize - 1) return kBadStatementWord;
      head.word[n++] = c;
      ++p;
      continue;
    }
    if (n > 0) {
      // SELECT*FROM t gives the word SELECT, with after_word at FROM, past the "*".
      if (IsBlank(c) || c == ':' || c == '*') {
        head.after_word = p + 1;
        break;
      }
      return kBadStatementCharacter;
    }
    if (c == '(') {
      ++head.parentheses;
    } else if (!IsBlank(c)) {
      return kBadStatementStart;
    }
    ++p;
  }
  // A text with no word, empty or only comments, still gives kOk, with an empty word and length 0.
  head.word[n] = '\0';
  head.word_length = n;
  if (head.after_word == nullptr) head.after_word = p;
  return kOk;
}

void BlankExecutableComment(char* text, const StatementHead& head) {
  if (head.comment_start == nullptr) return;
  std::memset(text, ' ', static_cast<size_t>(head.comment_start - text));
  const char* close = head.comment_end;
  // An unterminated comment has the end of the text as comment_end, and its last two bytes are
  // content that must stay. Blanks replace the markers one for one, so the length and the head's
  // pointers remain valid.
  if (close - 2 >= head.comment_start && close[-2] == '*' && close[-1] == '/') {
    char* writable = text + (close - 2 - text);
    writable[0] = ' ';
    writable[1] = ' ';
  }
}

int NormalizeIdentifier(const char* name, size_t length, char* out) {
  if (length == 0 || name == nullptr) return kNameInvalid;
  const char first = name[0];
  if (first == '"' || first == '`') {
    // The inner text is 1 to 63 bytes here, while a plain name may have 64.
    if (length < 3 || length > 65 || name[length - 1] != first) return kNameInvalid;
    const size_t inner = length - 2;
    for (size_t i = 0; i < inner; ++i) out[i] = first == '`' ? Upper(name[i + 1]) : name[i + 1];
    out[inner] = '\0';
    return kNameQuoted;
  }
  if (!IsLetter(first) && first != '_' && first != '#') return kNameInvalid;
  size_t n = 0;
  for (; n < length && name[n] != '\0'; ++n) {
    const char c = name[n];
    if (n == 64) return kNameInvalid;
    if (!IsLetter(c) && !IsDigit(c) && c != '#' && c != '$' && c != '_') return kNameInvalid;
    // Copying runs along with checking, so after kNameInvalid `out` may hold part of a name
    // without a NUL.
    out[n] = Upper(c);
  }
  out[n] = '\0';
  return kNamePlain;
}

int ParseQuotedName(const char* name, size_t length, char* out, bool short_mode) {
  const size_t limit = short_mode ? 31 : 63;
  if (name == nullptr || length == 0) return kNameInvalid;
  const char first = name[0];
  if (first == '"' || first == '\'' || first == '`') {
    if (length < 3 || name[length - 1] != first) return kNameInvalid;
    // A longer name is cut, not refused as NormalizeIdentifier does: 40 characters become 31 in
    // short mode.
    const size_t inner = std::min(length - 2, limit);
    const bool upper = short_mode && first == '`';
    for (size_t i = 0; i < inner; ++i) out[i] = upper ? Upper(name[i + 1]) : name[i + 1];
    out[inner] = '\0';
    return kNameQuoted;
  }
  // Names and keywords are accepted; operators, punctuation and the empty
  // word are not.
  const KeywordBlock* keywords = GetKeywordTable();
  // Without the table an unquoted word cannot be told from an operator, so it is refused; quoted
  // names never get this far.
  if (keywords == nullptr) return kNameInvalid;
  if (token::IsOperatorOrPunctuation(GetKeywordID(*keywords, name, length))) return kNameInvalid;
  size_t n = 0;
  for (; n < length && n < limit && name[n] != '\0'; ++n) out[n] = name[n];
  out[n] = '\0';
  return kNamePlain;
}

int ParseStringLiteral(const char* literal, size_t length, ValueCell& cell) {
  if (length < 2 || literal[0] != '\'' || literal[length - 1] != '\'') return 0;
  // For 'abc', length 5, this is 4 bytes: three of text and the NUL. Escapes inside are copied
  // unresolved.
  auto* copy = static_cast<char*>(std::malloc(length - 1));
  if (copy == nullptr) return 0;
  std::memcpy(copy, literal + 1, length - 2);
  copy[length - 2] = '\0';
  SetTextValue(cell, copy, static_cast<uint32_t>(length - 1));
  return 1;
}

}  // namespace trelun
