#pragma once
// A table block that its file's Map names but that never reached the disk.
//
// A block gets its file position once, when it is appended to the file, in
// space the file's growth has filled with zeros; it keeps that position
// for as long as its Map entry lives. The Map and the file header go to
// the persistence service on their own path, and can reach the disk before
// the first write of a block they name: a crash in between leaves the Map
// naming zeros. Such a block held nothing that any persisted point counts
// on (a point is confirmed only once every block changed before it was
// written and synced), so it is what a fresh block of its table is: empty.
// Anything committed into it later is in the redo, which recovery applies.
#include <cstddef>

#include "formats/cached_file.h"

namespace trelun::storage_service {

// True when none of the `size` bytes read from the block's position was
// ever written: all are zero.
bool NeverWrittenBlock(const std::byte* block, size_t size);

// Formats `block` (the Map entry's size) as an empty, clean row block of
// the entry's table, numbered as the entry says, in file `file_number`.
void FormatNeverWrittenBlock(std::byte* block, const formats::MapEntry& entry, uint8_t file_number);

}  // namespace trelun::storage_service
