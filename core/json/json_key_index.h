#pragma once
// Writing the stored form of a normalised document: its key index
// (json_key_index_layout.h), then its text.
#include <cstdint>

#include "core/json/json_document.h"

namespace trelun {

// Bytes of the stored form of a normalised document: 12 per container (the
// root always counts as one), 14 per member or element, and the text.
int64_t GetKeyIndexSize(const CTrelunJson& document);

// Writes the stored form into out[0..GetKeyIndexSize). The document must be
// normalised (its tree describes its text); without a tree nothing is
// written.
void WriteJsonKeyIndex(CTrelunJson& document, uint8_t* out);

}  // namespace trelun
