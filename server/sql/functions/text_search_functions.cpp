#include "server/sql/functions/text_search_functions.h"

#include "core/common/result_codes.h"
#include "core/text/ascii_fold.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/text_characters.h"
#include "server/sql/functions/text_order.h"

namespace trelun {
namespace {

CollationRule RuleOf(const ArgumentText& a, const ArgumentText& b) { return RuleFor(a.binary || b.binary); }

// Whether `needle` matches the bytes of `text` at `at`. The compared span has
// the needle's byte count: case folding changes ASCII letters only, so equal
// texts have equal sizes.
bool MatchesAt(std::string_view text, size_t at, std::string_view needle, CollationRule rule) {
  if (text.size() - at < needle.size()) return false;
  if (needle.empty()) return true;
  // Equal texts begin with the same byte, up to ASCII letter case: most
  // places are ruled out before the collation is asked.
  const auto first = static_cast<uint8_t>(text[at]);
  const auto wanted = static_cast<uint8_t>(needle[0]);
  if (rule == CollationRule::kBinary ? first != wanted : !SameIgnoringAsciiCase(first, wanted)) return false;
  return CompareTexts(text.substr(at, needle.size()), needle, rule) == 0;
}

// 1-based character position of the first match starting at character
// `from` (1-based) or later; 0 for none.
int64_t FindCharacterPosition(const ArgumentText& needle, const ArgumentText& text, int64_t from) {
  if (from < 1) return 0;
  const bool binary = needle.binary || text.binary;
  const CollationRule rule = RuleOf(needle, text);
  size_t at = CharacterOffset(text.text, static_cast<uint64_t>(from - 1), binary);
  if (at == text.text.size()) {
    const bool at_end = needle.text.empty() && CharacterCount(text.text, binary) + 1 >= static_cast<uint64_t>(from);
    return at_end ? from : 0;
  }
  for (int64_t position = from; at < text.text.size(); ++position) {
    if (MatchesAt(text.text, at, needle.text, rule)) return position;
    at += CharacterSize(text.text, at, binary);
  }
  return 0;
}

int32_t Locate(const FunctionCall& call, const ValueCell& needle_cell, const ValueCell& text_cell,
               const ValueCell* from_cell, ValueCell& result) {
  ArgumentText needle;
  ArgumentText text;
  int64_t from = 1;
  if (!ReadArgumentText(needle_cell, call.pool, needle) || !ReadArgumentText(text_cell, call.pool, text) ||
      (from_cell != nullptr && !ReadArgumentInteger(*from_cell, call.pool, from))) {
    return NullResult(result);
  }
  ReplaceValue(result, IntCell(static_cast<int32_t>(FindCharacterPosition(needle, text, from))));
  return kOk;
}

}  // namespace

int32_t LocateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const bool has_start = args[2].type != ValueType::AbsentOperand;
  return Locate(call, args[0], args[1], has_start ? &args[2] : nullptr, result);
}

int32_t PositionBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return Locate(call, args[0], args[1], nullptr, result);
}

int32_t InstrBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return Locate(call, args[1], args[0], nullptr, result);
}

int32_t StrcmpBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText a;
  ArgumentText b;
  if (!ReadArgumentText(args[0], call.pool, a) || !ReadArgumentText(args[1], call.pool, b)) return NullResult(result);
  const int32_t order = CompareTexts(a.text, b.text, RuleOf(a, b));
  ReplaceValue(result, IntCell(order < 0 ? -1 : order > 0 ? 1 : 0));
  return kOk;
}

}  // namespace trelun
