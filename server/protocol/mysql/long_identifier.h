#pragma once
// A statement whose parse stopped at a name longer than MySQL takes (64
// bytes) is refused as MySQL refuses it: 1059 "Identifier name '…' is too
// long", naming it, rather than as a syntax error near it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trelun::mysql {

inline constexpr size_t kLongestIdentifier = 64;

// The name `text` begins with, when longer than 64 bytes: a bare word of
// name characters (letters, digits, '_', '$', bytes past ASCII) that is no
// number, or a closed back-quoted name (a doubled back quote read as one).
// Nothing for any other text.
std::optional<std::string> LongIdentifierAt(std::string_view text);

}  // namespace trelun::mysql
