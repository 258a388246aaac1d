#pragma once
// A statement entry of the redo log made a statement document again: the
// writer put the whole entry's length (end tag included) in the document's
// length word and an end tag behind it; both are taken off, and the rest
// must be a whole document a receiver may use, with room behind it for the
// work areas of an arena bound to it.
#include <cstdint>
#include <span>
#include <vector>

namespace trelun {

// 0 with *body holding the document (its first *length bytes) and the
// room, whatever bytes a buffer used before left there;
// kRedoStatementDamaged when the entry is not a whole statement document;
// kOutOfMemory.
[[nodiscard]] int32_t LoadRedoStatement(std::span<const uint8_t> entry, std::vector<uint8_t>* body,
                                        uint32_t* length);

}  // namespace trelun
