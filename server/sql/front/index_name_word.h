#pragma once
// An index name as DDL statements read it: up to 64 bytes, the longest name
// MySQL takes, kept in a record's 64-byte name field (without a NUL when
// the name fills it).
#include <cstdint>
#include <cstring>
#include <string>

#include "core/session/ddl_records.h"
#include "core/text/text_field.h"

namespace trelun {

class DdlTokens;
class DdlWords;

enum class IndexNameWord : uint8_t { kName, kNoName, kTooLong };

// Word i as an index name into `name`, NUL-ended. kTooLong for a word read
// as a name only past 64 bytes; the whole name is then given to the
// session as the message's argument.
IndexNameWord ReadIndexNameWord(const DdlTokens& t, int32_t i, char (&name)[kObjectNameField + 1]);

// Word i as an index name into `out` (NUL-padded). 0; `missing` for no
// word or one that is no name; `too_long` for a longer name: 528 for a
// name being given, the statement's "no such key" for one that must exist.
// A refusal points at word i.
[[nodiscard]] int32_t ReadIndexName(const DdlWords& w, int32_t i, char (&out)[kObjectNameField], int32_t missing,
                                    int32_t too_long);

// The name an index name field holds: up to 64 bytes, NUL-ended or full.
inline std::string IndexNameText(const char (&field)[kObjectNameField]) { return std::string(ReadTextField(field)); }

}  // namespace trelun
