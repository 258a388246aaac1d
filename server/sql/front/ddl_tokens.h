#pragma once
// Read access to the words of a DDL statement: every test checks the index
// against the list first, so a parser never reads a word past the tokens.
#include <cstdint>
#include <string_view>

#include "server/sql/front/parse_sql.h"
#include "server/sql/front/token_list.h"

namespace trelun {

class DdlTokens {
 public:
  DdlTokens(ServerSqlParser& parser, TokenList& tokens) : parser_(parser), tokens_(tokens) {}

  ServerSqlParser& Parser() const { return parser_; }
  TokenList& List() const { return tokens_; }
  int32_t Count() const { return tokens_.count; }
  bool Has(int32_t i) const { return i >= 0 && i < tokens_.count; }
  std::string_view Word(int32_t i) const {
    return Has(i) ? std::string_view(tokens_.words[i], static_cast<size_t>(tokens_.lengths[i])) : std::string_view();
  }
  // The unquoted word equals `upper` without regard to ASCII case.
  bool Is(int32_t i, std::string_view upper) const;
  // The word is exactly the one character `c`.
  bool IsChar(int32_t i, char c) const { return Has(i) && tokens_.lengths[i] == 1 && tokens_.words[i][0] == c; }
  // The word begins with `c` (an operator the splitter may have joined).
  bool BeginsWith(int32_t i, char c) const { return Has(i) && tokens_.lengths[i] >= 1 && tokens_.words[i][0] == c; }
  // A word or a quoted word: no operator or punctuation.
  bool IsNameWord(int32_t i) const { return Has(i) && tokens_.kinds[i] != TokenKind::kOperator && tokens_.lengths[i] > 0; }
  // A plain integer (no sign, point or suffix) and its value.
  bool IsInteger(int32_t i) const;
  int64_t Integer(int32_t i) const;
  // A '...' literal, or "..." without ANSI quotes, with both quotes.
  bool IsStringLiteral(int32_t i) const;
  // The index of the ")" that closes the "(" at `open`, at any depth
  // before `end`; -1 when none.
  int32_t MatchingParenthesis(int32_t open, int32_t end) const;
  // Where the statement text of word i begins; the end of the text for an
  // index past the words.
  int32_t TextOffset(int32_t i) const { return Has(i) ? tokens_.offsets[i] : tokens_.end; }

 private:
  ServerSqlParser& parser_;
  TokenList& tokens_;
};

}  // namespace trelun
