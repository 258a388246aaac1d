#include "server/sql/front/charset_introducer.h"

#include <cstring>
#include <string_view>

#include "core/parse/introducer_words.h"
#include "core/parse/keyword_ids.h"
#include "server/sql/front/parse_session.h"

namespace trelun {
namespace {

// The sets with keywords of their own, by their default collation's number.
constexpr uint8_t kIntroducerUtf8 = 33;
constexpr uint8_t kIntroducerUtf8mb4 = 45;
constexpr uint8_t kIntroducerGbk = 28;
constexpr uint8_t kIntroducerGb18030 = 248;

bool KeywordIntroducer(KeywordID id, uint8_t& introducer) {
  switch (id) {
    case keyword::kUnderscoreUtf8: introducer = kIntroducerUtf8; return true;
    case keyword::kUnderscoreUtf8mb4: introducer = kIntroducerUtf8mb4; return true;
    case keyword::kUnderscoreGbk: introducer = kIntroducerGbk; return true;
    case keyword::kUnderscoreGb18030: introducer = kIntroducerGb18030; return true;
    default: return false;
  }
}

// N'..', the national set's literal: N right before the quote.
bool NationalLiteral(const TokenList& list, int32_t at) {
  return list.lengths[at] == 1 && (list.words[at][0] == 'N' || list.words[at][0] == 'n') &&
         list.kinds[at + 1] == TokenKind::kQuoted && list.words[at + 1][0] == '\'' &&
         list.offsets[at] + 1 == list.offsets[at + 1];
}

// A quoted string, X'..' or B'..' (quoted tokens), or 0x.. / 0b.. digits.
bool LiteralAt(const TokenList& list, int32_t at) {
  if (at >= list.count) return false;
  if (list.kinds[at] == TokenKind::kQuoted) return true;
  const char* word = list.words[at];
  return list.lengths[at] > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'b');
}

}  // namespace

IntroducerWord ReadCharsetIntroducer(ServerSqlParser& parser, const TokenList& list, int32_t at, KeywordID id,
                                     uint8_t& introducer) {
  if (KeywordIntroducer(id, introducer)) return IntroducerWord::kKnown;
  if (at < 0 || at >= list.count || list.kinds[at] != TokenKind::kWord || !LiteralAt(list, at + 1)) {
    return IntroducerWord::kNone;
  }
  if (NationalLiteral(list, at)) {
    introducer = kIntroducerUtf8;
    return IntroducerWord::kKnown;
  }
  const std::string_view word(list.words[at], static_cast<size_t>(list.lengths[at]));
  uint8_t set = 0;
  switch (IntroducerWordSet(word, set)) {
    case IntroducerSet::kNone: return IntroducerWord::kNone;
    case IntroducerSet::kKnown: introducer = set; return IntroducerWord::kKnown;
    case IntroducerSet::kForeign: break;
  }
  // The message names the set, without the underscore.
  parser.MarkErrorWord(list, at);
  const std::string_view name = word.substr(1);
  const size_t n =
      name.size() < ServerSqlParser::kMessageArgumentSize ? name.size() : ServerSqlParser::kMessageArgumentSize - 1;
  std::memcpy(parser.messageArgument, name.data(), n);
  parser.messageArgument[n] = '\0';
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  return IntroducerWord::kUnknownSet;
}

}  // namespace trelun
