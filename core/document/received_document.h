#pragma once
// The checks a serialised document passes before a receiver uses any of it.
// A received body is outside input: its head words (document_head.h) and
// section headers (buffer_section.h) are read only once they are known to
// lie inside the received bytes, and every size, offset and count is checked
// against what was received before it is used.
//
// A document passes when:
//   - its head fits the body, its total length fits the bytes received and
//     its main part holds the head and fits the total;
//   - the section count of the section word matches the chain: none means a
//     zero section word and no first section; otherwise the chain from the
//     first section has exactly that many sections, the last with next 0,
//     and the low 16 bits of the section word are the end of the last one;
//   - the sections already inside the main part (at most the count) lie
//     inside it, and the others between its end and the total;
//   - each section lies behind the head and behind the one before it (so no
//     two share a byte), has a known kind, and a used size that covers its
//     header and whole items (at least one node or cell for those kinds) and
//     ends inside its part of the document.
// A document that fails any check is refused with 25.
#include <cstdint>

namespace trelun {

// Where the walk over the sections of a received document stands.
struct ReceivedDocumentWalk {
  uint32_t total = 0;               // serialised length, at most the bytes received
  uint32_t mainLength = 0;          // the main part: the head up to here
  uint32_t sectionWord = 0;         // count << 16 | end of the last section
  uint32_t sectionsInMainPart = 0;  // the first sections, which lie inside the main part
  uint32_t nextOffset = 0;          // document offset of the next section to check
  uint32_t checked = 0;             // sections checked so far
  uint32_t end = 0;                 // end of the last section checked (first: end of the head)

  uint32_t SectionCount() const { return sectionWord >> 16; }
  bool Done() const { return checked == SectionCount(); }
};

// Checks the head words of body[0..size). 0, or 25 for a body that is not a
// document or whose head words contradict each other or the size.
int StartReceivedDocument(const uint8_t* body, uint32_t size, ReceivedDocumentWalk& walk);

// Checks the next section of the walk and gives its document offset; only
// called while !walk.Done(). 0, or 25 for a section that breaks a rule above.
int NextReceivedSection(const uint8_t* body, ReceivedDocumentWalk& walk, uint32_t& offset);

// The whole walk: 0 when body[0..size) is a document a receiver may use, else 25.
int CheckReceivedDocument(const uint8_t* body, uint32_t size);

}  // namespace trelun
