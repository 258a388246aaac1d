// PREPARE name FROM 'text' | @variable stores the text in the session's
// prepared statements while it is parsed (the statement itself does
// nothing); EXECUTE name [USING @a, ...] puts " @a " in place of each
// placeholder of the stored text and hands the result to the parser of
// its first word.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/statement_head.h"
#include "core/session/prepared_statement_entry.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_session.h"

namespace trelun {
namespace {

constexpr int32_t kMaxUsingVariables = 65535;

// A byte of a double-byte character set's lead range: it and the byte
// after it are one character, never a quote or a placeholder.
bool DoubleByteSession(uint8_t collation) {
  switch (collation) {
    case 24: case 28: case 86: case 87: case 248: case 249: return true;
    default: return false;
  }
}

// Copies `text` into `out`, each placeholder "?" outside quotes and
// comments replaced by " @name ". False when the placeholders and the
// variables differ in number.
class PlaceholderFiller {
 public:
  PlaceholderFiller(std::string_view text, const std::string_view* names, int32_t count, bool doubleByte)
      : text_(text), names_(names), count_(count), doubleByte_(doubleByte) {}

  size_t Room() const {
    size_t room = text_.size() + 1;
    for (int32_t i = 0; i < count_; ++i) room += names_[i].size() + 4;
    return room;
  }

  bool Fill(char* out, size_t& length) {
    out_ = out;
    n_ = 0;
    int32_t used = 0;
    size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '\'' || c == '"' || c == '`') {
        i = CopyQuoted(i);
      } else if (c == '#' || (c == '-' && At(i + 1) == '-') || (c == '/' && At(i + 1) == '*')) {
        i = CopyComment(i);
      } else if (doubleByte_ && static_cast<uint8_t>(c) >= 0x80) {
        i = CopyRange(i, std::min(i + 2, text_.size()));
      } else if (c == '?') {
        if (used == count_) return false;
        Put(" @");
        Put(names_[used++]);
        Put(" ");
        ++i;
      } else {
        out_[n_++] = c;
        ++i;
      }
    }
    out_[n_] = '\0';
    length = n_;
    return used == count_;
  }

 private:
  char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  void Put(std::string_view s) {
    if (s.empty()) return;
    std::memcpy(out_ + n_, s.data(), s.size());
    n_ += s.size();
  }
  size_t CopyRange(size_t from, size_t to) {
    Put(text_.substr(from, to - from));
    return to;
  }
  // A quoted text with its quotes: a doubled quote or a backslash keeps it open.
  size_t CopyQuoted(size_t from) {
    const char q = text_[from];
    size_t i = from + 1;
    while (i < text_.size()) {
      if (text_[i] == '\\' && q != '`') {
        i += 2;
      } else if (text_[i] == q && At(i + 1) == q) {
        i += 2;
      } else if (text_[i] == q) {
        ++i;
        break;
      } else {
        i += doubleByte_ && static_cast<uint8_t>(text_[i]) >= 0x80 ? 2 : 1;
      }
    }
    return CopyRange(from, std::min(i, text_.size()));
  }
  size_t CopyComment(size_t from) {
    size_t i = from;
    if (text_[from] == '/') {
      const size_t close = text_.find("*/", from + 2);
      i = close == std::string_view::npos ? text_.size() : close + 2;
    } else {
      const size_t line = text_.find('\n', from);
      i = line == std::string_view::npos ? text_.size() : line + 1;
    }
    return CopyRange(from, i);
  }

  std::string_view text_;
  const std::string_view* names_;
  int32_t count_;
  bool doubleByte_;
  char* out_ = nullptr;
  size_t n_ = 0;
};

struct PreparedKind {
  KeywordID id;
  int16_t statementClass;  // -1: left as the parser finds it
  int16_t changeMark;
  StatementParser StatementParsers::*parser;
};

using P = StatementParsers;
using SC = StatementClass;
constexpr int16_t Class(SC c) { return static_cast<int16_t>(c); }

// The statements a prepared text may hold.
constexpr PreparedKind kPreparedKinds[] = {
    {keyword::kSelect, Class(SC::kSelect), 0, &P::select},
    {keyword::kShow, Class(SC::kSelect), 0, &P::show},
    {keyword::kInsert, Class(SC::kInsert), 1, &P::insert},
    {keyword::kDelete, Class(SC::kDelete), 1, &P::delete_rows},
    {keyword::kUpdate, Class(SC::kUpdate), 1, &P::update},
    {keyword::kCreate, Class(SC::kCreate), 1, &P::create},
    {keyword::kDrop, Class(SC::kDrop), 1, &P::drop},
    {keyword::kWith, -1, -1, &P::with},
    {keyword::kReplace, Class(SC::kReplace), 1, &P::replace},
    {keyword::kCall, Class(SC::kCall), 1, &P::call},
    {keyword::kSet, Class(SC::kAdministration), 1, &P::set},
    {keyword::kBegin, Class(SC::kBegin), 1, &P::begin},
    {keyword::kCommit, Class(SC::kCommit), 1, &P::commit},
};

const PreparedKind* FindPreparedKind(KeywordID id) {
  for (const PreparedKind& kind : kPreparedKinds) {
    if (kind.id == id) return &kind;
  }
  return nullptr;
}

void SetHeadByte(CParseSql& parser, size_t offset, int16_t value) {
  if (uint8_t* head = parser.Head(); head != nullptr && value >= 0) head[offset] = static_cast<uint8_t>(value);
}

// An executable comment before the first word: its markers become blanks.
void BlankLeadingComment(char* text, const StatementHead& head) {
  if (head.comment_start == nullptr) return;
  std::memset(text, ' ', static_cast<size_t>(head.comment_start - text));
  const char* close = head.comment_end;
  if (close - 2 >= head.comment_start && close[-2] == '*' && close[-1] == '/') {
    text[close - 2 - text] = ' ';
    text[close - 1 - text] = ' ';
  }
}

// The statement's name without back quotes (names compare byte for byte);
// false for a word that is no name.
bool ReadStatementName(const DdlWords& w, char* out) { return w.ReadName(0, out); }

class ExecuteParser {
 public:
  ExecuteParser(CParseSql& parser, const StatementCall& call, TokenList& list)
      : p_(parser), call_(call), w_(parser, list) {}

  int32_t Run() {
    const int32_t count = w_.Count();
    if (count == 0 || count == 2 || count == 3) return kExecuteStatementSyntaxError;
    char name[CParseSql::kNameBufferSize];
    if (!ReadStatementName(w_, name)) return kExecuteStatementSyntaxError;
    CTrelunMapCache* map = p_.session != nullptr ? p_.session->PreparedStatements() : nullptr;
    const PreparedStatementEntry* entry = map != nullptr ? FindPreparedStatement(*map, name) : nullptr;
    if (entry == nullptr) return kPreparedStatementNotFound;
    if (count > 1) {
      if (int32_t rc = ReadVariables(); rc != kOk) return rc;
    }
    char* text = nullptr;
    size_t length = 0;
    if (int32_t rc = Expand(entry->Text(), text, length); rc != kOk) return rc;
    return ParseExpanded(text, length);
  }

 private:
  // USING @a [, @b ...].
  int32_t ReadVariables() {
    if (!w_.Is(1, "USING")) return kExecuteStatementSyntaxError;
    int32_t at = 2;
    void* room = Scratch(sizeof(std::string_view) * static_cast<size_t>(w_.Count()));
    if (room == nullptr) return kOutOfMemory;
    names_ = new (room) std::string_view[static_cast<size_t>(w_.Count())];
    while (true) {
      if (!w_.IsChar(at, '@') || !w_.IsNameWord(at + 1) || count_ == kMaxUsingVariables) {
        return kExecuteStatementSyntaxError;
      }
      names_[count_++] = w_.Word(at + 1);
      at += 2;
      if (at == w_.Count()) return kOk;
      if (!w_.IsChar(at, ',')) return kExecuteStatementSyntaxError;
      ++at;
    }
  }

  void* Scratch(size_t size) {
    uint8_t* place = nullptr;
    if (p_.arena->AllocTempBuffer(static_cast<uint32_t>(size) + 8, place, true) != kOk) return nullptr;
    return place;
  }

  // Without USING a text with placeholders lacks its values.
  int32_t Expand(std::string_view stored, char*& text, size_t& length) {
    const uint8_t collation = p_.session != nullptr ? p_.session->Collation() : 33;
    PlaceholderFiller filler(stored, names_, count_, DoubleByteSession(collation));
    text = static_cast<char*>(Scratch(filler.Room()));
    if (text == nullptr) return kOutOfMemory;
    if (!filler.Fill(text, length)) return kTooFewBindVariables;
    return kOk;
  }

  int32_t ParseExpanded(char* text, size_t length) {
    StatementHead head{};
    if (int32_t rc = ParseStatementHead(text, length, head); rc != kOk) return rc;
    const KeywordID id = p_.GetWordID(head.word, head.word_length);
    if (call_.firstWord != nullptr) *call_.firstWord = id;
    const PreparedKind* kind = FindPreparedKind(id);
    if (kind == nullptr) return kBadStatementWord;
    SetHeadByte(p_, offsetof(StatementHeadRecord, statement_class), kind->statementClass);
    SetHeadByte(p_, offsetof(StatementHeadRecord, change_mark), kind->changeMark);
    BlankLeadingComment(text, head);
    *call_.text = text;
    *call_.sharedText = 0;
    const StatementCall call{call_.text, static_cast<int32_t>(length), call_.sharedText,
                             static_cast<int32_t>(head.after_word - text), head.parentheses, call_.firstWord};
    const StatementParsers& parsers = p_.parsers != nullptr ? *p_.parsers : BuiltInStatementParsers();
    return (parsers.*(kind->parser))(p_, call);
  }

  CParseSql& p_;
  const StatementCall& call_;
  const DdlWords w_;
  std::string_view* names_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace

int32_t ParsePrepare(CParseSql& parser, const StatementCall& call) {
  SetStatementClass(parser, StatementClass::kNothing);
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  char name[CParseSql::kNameBufferSize];
  if (!w.Is(1, "FROM") || !ReadStatementName(w, name) || (w.Count() != 3 && w.Count() != 4)) {
    return kPrepareStatementSyntaxError;
  }
  std::string_view text;
  if (w.Count() == 3) {
    const std::string_view literal = w.Word(2);
    const char q = literal.empty() ? '\0' : literal.front();
    if (list.kinds[2] != TokenKind::kQuoted || (q != '\'' && q != '"') || literal.size() < 2 || literal.back() != q) {
      return kPrepareStatementSyntaxError;
    }
    text = literal.substr(1, literal.size() - 2);
  } else {
    if (!w.IsChar(2, '@') || !w.IsNameWord(3)) return kPrepareStatementSyntaxError;
    char upper[CParseSql::kUpperNameBufferSize];
    int32_t length = 0;
    if (parser.GetUpperName(list.words[3], list.lengths[3], upper, length) != kOk || parser.session == nullptr ||
        !parser.session->UserVariableText(std::string_view(upper, static_cast<size_t>(length - 1)), text)) {
      return kPrepareStatementSyntaxError;
    }
  }
  CTrelunMapCache* map = parser.session != nullptr ? parser.session->PreparedStatements() : nullptr;
  if (map == nullptr) return kUnderDevelopment;
  if (int32_t rc = StorePreparedStatement(*map, name, text); rc != kOk) return rc;
  return parser.FinishStatement();
}

int32_t ParseExecute(CParseSql& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  ExecuteParser execute(parser, call, list);
  return execute.Run();
}

}  // namespace trelun
