#include "server/sql/front/load_data_statement.h"

#include <cctype>
#include <charconv>

#include "core/common/result_codes.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

enum class TokenKind : uint8_t { kEnd, kWord, kQuotedName, kString, kNumber, kSymbol };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  size_t begin = 0;
  size_t end = 0;
  std::string value;  // a word or name as written, a string decoded
};

char StringEscape(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    case 'b': return '\b';
    case 'Z': return '\x1a';
    default: return c;
  }
}

bool IsWordByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The statement's words, names, strings, numbers and symbols; comments and
// blanks between them skipped.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // False for a string or name left open.
  bool Next(Token* token) {
    SkipBlanks();
    *token = Token{};
    token->begin = token->end = at_;
    if (at_ >= text_.size()) return true;
    const char c = text_[at_];
    if (c == '\'' || c == '"') return ReadString(c, token);
    if (c == '`') return ReadQuotedName(token);
    if (IsWordByte(c)) {
      const size_t start = at_;
      while (at_ < text_.size() && IsWordByte(text_[at_])) ++at_;
      token->value.assign(text_.substr(start, at_ - start));
      const bool digits = token->value.find_first_not_of("0123456789") == std::string::npos;
      token->kind = digits ? TokenKind::kNumber : TokenKind::kWord;
      token->end = at_;
      return true;
    }
    token->kind = TokenKind::kSymbol;
    token->value.assign(1, c);
    token->end = ++at_;
    return true;
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (std::isspace(static_cast<unsigned char>(c)) != 0) {
        ++at_;
      } else if (c == '#' || (c == '-' && text_.substr(at_, 3).size() == 3 && text_[at_ + 1] == '-' &&
                              std::isspace(static_cast<unsigned char>(text_[at_ + 2])) != 0)) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (text_.substr(at_, 2) == "/*") {
        const size_t close = text_.find("*/", at_ + 2);
        at_ = close == std::string_view::npos ? text_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  bool ReadString(char quote, Token* token) {
    token->kind = TokenKind::kString;
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '\\' && at_ < text_.size()) {
        const char next = text_[at_++];
        // \% and \_ keep their backslash, as in any string literal.
        if (next == '%' || next == '_') token->value.push_back('\\');
        token->value.push_back(StringEscape(next));
      } else if (c == quote) {
        if (at_ < text_.size() && text_[at_] == quote) {
          token->value.push_back(quote);
          ++at_;
        } else {
          token->end = at_;
          return true;
        }
      } else {
        token->value.push_back(c);
      }
    }
    return false;
  }

  bool ReadQuotedName(Token* token) {
    token->kind = TokenKind::kQuotedName;
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c != '`') {
        token->value.push_back(c);
      } else if (at_ < text_.size() && text_[at_] == '`') {
        token->value.push_back('`');
        ++at_;
      } else {
        token->end = at_;
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
};

bool SameWord(const std::string& word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
  }
  return true;
}

class LoadDataParser {
 public:
  explicit LoadDataParser(std::string_view text) : text_(text), lexer_(text) {}

  int32_t Parse(LoadDataStatement* out) {
    if (!Advance() || !Keyword("LOAD") || !Keyword("DATA")) return Fail();
    if (!Keyword("LOW_PRIORITY")) (void)Keyword("CONCURRENT");
    out->local = Keyword("LOCAL");
    if (!Keyword("INFILE") || !String(&out->file_name)) return Fail();
    if (Keyword("REPLACE")) {
      out->duplicates = LoadDuplicates::kReplace;
    } else if (Keyword("IGNORE")) {
      out->duplicates = LoadDuplicates::kIgnore;
    }
    if (!Keyword("INTO") || !Keyword("TABLE") || !TableName(out)) return Fail();
    if (Keyword("PARTITION") && !SkipParenthesised()) return Fail();
    if (Keyword("CHARACTER")) {
      std::string charset;
      if (!Keyword("SET") || !Name(&charset)) return Fail();
    } else if (Keyword("CHARSET")) {
      std::string charset;
      if (!Name(&charset)) return Fail();
    }
    if ((Keyword("FIELDS") || Keyword("COLUMNS")) && !FieldOptions(&out->format)) return Fail();
    if (Keyword("LINES") && !LineOptions(&out->format)) return Fail();
    if (Keyword("IGNORE")) {
      if (token_.kind != TokenKind::kNumber) return Fail();
      const std::string& n = token_.value;
      if (std::from_chars(n.data(), n.data() + n.size(), out->skip_lines).ec != std::errc()) return Fail();
      if (!Advance() || (!Keyword("LINES") && !Keyword("ROWS"))) return Fail();
    }
    if (Symbol('(') && !Targets(&out->targets)) return Fail();
    if (Keyword("SET") && !Assignments(&out->assignments)) return Fail();
    (void)Symbol(';');
    if (token_.kind != TokenKind::kEnd) return Fail();
    return kOk;
  }

  int32_t error_offset() const { return static_cast<int32_t>(token_.begin); }

 private:
  int32_t Fail() const { return kLoadFileStatementSyntaxError; }

  bool Advance() {
    previous_end_ = token_.end;
    return lexer_.Next(&token_);
  }
  bool Keyword(std::string_view word) {
    if (token_.kind != TokenKind::kWord || !SameWord(token_.value, word)) return false;
    return Advance();
  }
  bool Symbol(char c) {
    if (token_.kind != TokenKind::kSymbol || token_.value[0] != c) return false;
    return Advance();
  }
  bool String(std::string* out) {
    if (token_.kind != TokenKind::kString) return false;
    *out = token_.value;
    return Advance();
  }
  bool Name(std::string* out) {
    if (token_.kind != TokenKind::kWord && token_.kind != TokenKind::kQuotedName) return false;
    if (token_.value.empty()) return false;
    *out = token_.value;
    return Advance();
  }
  // `@name`, `@'name'` or `@`name``.
  bool Variable(std::string* out) {
    if (token_.kind == TokenKind::kString && !token_.value.empty()) {
      *out = token_.value;
      return Advance();
    }
    return Name(out);
  }

  bool TableName(LoadDataStatement* out) {
    if (!Name(&out->table)) return false;
    if (!Symbol('.')) return true;
    out->database = std::move(out->table);
    return Name(&out->table);
  }

  bool SkipParenthesised() {
    if (!Symbol('(')) return false;
    bool any = false;
    while (token_.kind != TokenKind::kEnd) {
      if (Symbol(')')) return any;
      any = true;
      if (!Advance()) return false;
    }
    return false;
  }

  // A one-character value; '' (none) is allowed for ENCLOSED and ESCAPED.
  bool Character(bool* present, char* out) {
    if (token_.kind != TokenKind::kString || token_.value.size() > 1) return false;
    std::string value;
    if (!String(&value)) return false;
    *present = !value.empty();
    *out = value.empty() ? '\0' : value[0];
    return true;
  }

  bool FieldOptions(LoadFileFormat* format) {
    bool any = false;
    for (;;) {
      if (Keyword("TERMINATED")) {
        if (!Keyword("BY") || !String(&format->field_terminator)) return false;
      } else if (Keyword("OPTIONALLY")) {
        format->optionally_enclosed = true;
        if (!Keyword("ENCLOSED") || !Keyword("BY") || !Character(&format->enclosed, &format->enclosure)) return false;
      } else if (Keyword("ENCLOSED")) {
        if (!Keyword("BY") || !Character(&format->enclosed, &format->enclosure)) return false;
      } else if (Keyword("ESCAPED")) {
        if (!Keyword("BY") || !Character(&format->escaped, &format->escape)) return false;
      } else {
        return any;
      }
      any = true;
    }
  }

  bool LineOptions(LoadFileFormat* format) {
    bool any = false;
    for (;;) {
      if (Keyword("STARTING")) {
        if (!Keyword("BY") || !String(&format->line_starter)) return false;
      } else if (Keyword("TERMINATED")) {
        if (!Keyword("BY") || !String(&format->line_terminator)) return false;
      } else {
        return any;
      }
      any = true;
    }
  }

  bool Targets(std::vector<LoadTarget>* targets) {
    // An empty list loads no field into any column.
    if (Symbol(')')) return true;
    for (;;) {
      LoadTarget target;
      target.variable = Symbol('@');
      if (!(target.variable ? Variable(&target.name) : Name(&target.name))) return false;
      targets->push_back(std::move(target));
      if (Symbol(')')) return true;
      if (!Symbol(',')) return false;
    }
  }

  // column = expression, ...; each expression runs to the next comma
  // outside parentheses, kept as its text.
  bool Assignments(std::vector<LoadAssignment>* assignments) {
    for (;;) {
      LoadAssignment assignment;
      if (!Name(&assignment.column) || !Symbol('=')) return false;
      const size_t begin = token_.begin;
      int depth = 0;
      while (token_.kind != TokenKind::kEnd) {
        if (token_.kind == TokenKind::kSymbol) {
          const char c = token_.value[0];
          if (c == '(') ++depth;
          if (c == ')' && --depth < 0) return false;
          if ((c == ',' || c == ';') && depth == 0) break;
        }
        if (!Advance()) return false;
      }
      if (token_.begin == begin || depth != 0) return false;
      assignment.expression.assign(text_.substr(begin, previous_end_ - begin));
      assignments->push_back(std::move(assignment));
      if (!Symbol(',')) return true;
    }
  }

  std::string_view text_;
  Lexer lexer_;
  Token token_;
  size_t previous_end_ = 0;
};

}  // namespace

int32_t ParseLoadDataText(std::string_view text, LoadDataStatement* out, int32_t* error_offset) {
  *out = LoadDataStatement{};
  LoadDataParser parser(text);
  const int32_t code = parser.Parse(out);
  if (code != kOk && error_offset != nullptr) *error_offset = parser.error_offset();
  return code;
}

int32_t ParseLoadDataStatement(ServerSqlParser& parser, const StatementCall& call) {
  LoadDataStatement statement;
  int32_t offset = 0;
  const std::string_view text(*call.text, static_cast<size_t>(call.length));
  if (const int32_t code = ParseLoadDataText(text, &statement, &offset); code != kOk) {
    parser.errorOffset = offset;
    return code;
  }
  return parser.FinishStatement();
}

}  // namespace trelun
