#pragma once
// In-place access to one scalar field of a packed layout: the offset and the
// type both come from the struct, so no offset is ever written by hand.
//
//   int64_t size = LAYOUT_LOAD(header, SystemFileHeader, file_size);
//   LAYOUT_STORE(block, SystemBlockHead, record_count, count + 1);
//
// The bytes are copied with memcpy, so the field may sit at any alignment.
// Flags that another process reads are not written this way: see
// system_file_flags.h.
#include <cstddef>

#include "core/memory/unaligned.h"

#define LAYOUT_LOAD(base, Struct, member) \
  ::trelun::LoadUnaligned<decltype(Struct::member)>((base), offsetof(Struct, member))
#define LAYOUT_STORE(base, Struct, member, value) \
  ::trelun::StoreUnaligned<decltype(Struct::member)>((base), offsetof(Struct, member), (value))
