#pragma once
// A received request document taken through what the server does with one,
// from a plain buffer and its length, for fuzz targets and tools.
#include <cstddef>
#include <cstdint>

namespace trelun {

// Attaches a heap copy of exactly data[0..size) (so that a read past the
// received bytes is caught by the address sanitizer), adds a string, a node
// and a value cell as a reply does, and serialises the reply into a buffer of
// exactly its size. 0, or the code with which the document was refused (25)
// or the reply could not be made.
int RoundTripRequestDocument(const uint8_t* data, size_t size);

}  // namespace trelun
