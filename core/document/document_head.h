#pragma once
// The words of a document's first record (the statement head, or the head of
// a request) that the document buffers read and write, and the room kept in
// front of the data for the protocol header. The other bytes of the record
// belong to its owner and are never touched here.
#include <cstddef>
#include <cstdint>

#include "core/memory/unaligned.h"

namespace trelun {

// A main block keeps this many bytes free in front of the document data, so
// that a protocol header and its document leave in one send.
constexpr uint32_t kCommandHeaderRoom = 112;

struct DocumentHeadWords {
  uint32_t totalLength;         // serialised length of the whole document
  uint8_t ownerFields1[20];
  uint32_t mainPartLength;      // what a receiver takes as its main data
  uint8_t ownerFields2[4];
  uint32_t sectionWord;         // section count << 16 | end of the last section (a section handle)
  uint32_t firstSectionOffset;  // document offset of the first section behind the main part
  uint32_t sectionsInMainPart;  // sections already inside the main part
};

static_assert(offsetof(DocumentHeadWords, totalLength) == 0);
static_assert(offsetof(DocumentHeadWords, mainPartLength) == 24);
static_assert(offsetof(DocumentHeadWords, sectionWord) == 32);
static_assert(offsetof(DocumentHeadWords, firstSectionOffset) == 36);
static_assert(offsetof(DocumentHeadWords, sectionsInMainPart) == 40);
static_assert(sizeof(DocumentHeadWords) == 44);

constexpr uint32_t kDocumentHeadSize = sizeof(DocumentHeadWords);

#define TRELUN_HEAD_WORD(Name, field)                                                            \
  inline uint32_t Head##Name(const uint8_t* head) {                                             \
    return LoadUnaligned<uint32_t>(head, offsetof(DocumentHeadWords, field));                   \
  }                                                                                             \
  inline void SetHead##Name(uint8_t* head, uint32_t value) {                                    \
    StoreUnaligned(head, offsetof(DocumentHeadWords, field), value);                            \
  }
TRELUN_HEAD_WORD(TotalLength, totalLength)
TRELUN_HEAD_WORD(MainPartLength, mainPartLength)
TRELUN_HEAD_WORD(SectionWord, sectionWord)
TRELUN_HEAD_WORD(FirstSectionOffset, firstSectionOffset)
TRELUN_HEAD_WORD(SectionsInMainPart, sectionsInMainPart)
#undef TRELUN_HEAD_WORD

}  // namespace trelun
