#pragma once
// Pieces every schema statement that writes records shares: the id counter
// of the system file, bytes placed in a block's variable area, and the
// extension of an index record.
#include <cstdint>
#include <vector>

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
// record's 32 bytes, separators (their first byte their length, or null).
// Empty when the key needs none.
void IndexExtensionBytes(const int16_t* prefixes, const char* name, const uint8_t* separators,
                         std::vector<uint8_t>* out);

}  // namespace trelun
