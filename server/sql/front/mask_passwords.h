#pragma once
// Statement text as logs, views and the ring of recent statements may keep
// it: the secret of IDENTIFIED BY/AS, of PASSWORD(...) and of PASSWORD = ...
// is replaced by '***'. The text is cut into words exactly as the parser
// cuts it, so a literal is masked whole, whatever quotes or escapes it holds.
#include <string>
#include <string_view>

#include "core/parse/quoted_text.h"

namespace trelun {

inline constexpr std::string_view kMaskedSecret = "'***'";

std::string MaskPasswords(std::string_view text, QuoteRules rules = QuoteRules{});

// The same as a view: `text` itself when it names no secret (most
// statements, which then cost no copy), else the masked copy, kept in
// `room`, which must outlive the view.
std::string_view TextWithPasswordsMasked(std::string_view text, std::string& room, QuoteRules rules = QuoteRules{});

}  // namespace trelun
