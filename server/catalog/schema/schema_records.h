#pragma once
// Pieces every schema statement that writes records shares: the id counter
// of the system file, bytes placed in a block's variable area, and the
// extension of an index record.
#include <cstdint>
#include <span>
#include <vector>

#include "core/document/base_bson.h"
#include "formats/system_file.h"
#include "server/system/accounts/record_journal.h"

namespace trelun {

// The header's next-id counter: a given id raises it past that id, else an
// id is taken from it.
[[nodiscard]] int32_t TakeObjectId(const SystemFileImage& image, int32_t given);

// Lowers the block's variable area by `bytes.size()` and writes them there
// through the journal: kOk with *at the block offset of the bytes.
[[nodiscard]] int32_t PlaceVariableBytes(RecordJournal& journal, uint8_t* block, const std::vector<uint8_t>& bytes,
                                         int32_t* at);

// An index record's extension: prefix lengths, a name longer than the
// record's 32 bytes, separators (their first byte their length, or null),
// the key path list of a key on a JSON path (KeyPathListBytes). Empty when
// the key needs none. A key on a JSON path always has its name area, so
// that a rename to a long name keeps the one offset that finds its path.
void IndexExtensionBytes(const int16_t* prefixes, const char* name, const uint8_t* separators,
                         std::vector<uint8_t>* out, std::span<const uint8_t> key_path = {});

// The name an unnamed key on a JSON path starts from (numbered past the
// names the table's keys use).
inline constexpr char kPathKeyName[] = "JSON";

// The key path list of a key on a JSON path, from the statement's path
// record at `path` (IndexPathHead and IndexPathSteps, names in the arena):
// its head, one entry a step, then each name and a NUL, the names counted
// from the list's start. kOk; kNullArgument for a record outside the
// arena; kExpectedExpression for a path without steps.
[[nodiscard]] int32_t KeyPathListBytes(const CBaseBson& arena, uint32_t path, std::vector<uint8_t>* out);

}  // namespace trelun
