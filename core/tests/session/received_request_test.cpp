// Received request documents are outside input: every word of their head and
// section headers is checked before the arena takes any of it over.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "core/document/received_document.h"
#include "core/memory/unaligned.h"
#include "core/session/request_round_trip.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/tests/session/trace_recorder.h"

namespace trelun {
namespace {

// The one code expected from the check, the attach and the round trip alike, so the three entry
// points must agree on what they refuse.
constexpr int kRefused = 25;

// A statement head with one string, one node and one value cell behind it,
// serialised as a sender sends it.
struct SampleDocument {
  std::vector<uint8_t> bytes;
  uint32_t section[3] = {};  // offsets of the string, node and cell sections
  uint32_t stringHandle = 0;

  // Words are read and written unaligned because sections follow each other without padding: the
  // node section's used size sits at 0x6E, which is not a multiple of four.
  uint32_t Word(uint32_t offset) const { return LoadUnaligned<uint32_t>(bytes.data(), offset); }
  void SetWord(uint32_t offset, uint32_t value) { StoreUnaligned(bytes.data(), offset, value); }
  uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
};

// The allocation order fixes the section order that the tests rely on: strings first, nodes
// second, cells third. EXPECT is used throughout because the ASSERT macros return without a value
// and so cannot stand in a function that returns one.
SampleDocument MakeSample() {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  SampleDocument sample;
  EXPECT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, p, offset), 0);
  uint32_t handle = 0;
  // Six bytes are the five letters and the terminating null, which the string comparison in a
  // later test needs.
  EXPECT_EQ(doc.AllocStringSpace(6, sample.stringHandle, p), 0);
  std::memcpy(p, "hello", 6);
  EXPECT_EQ(doc.AllocNodeSpace(p, handle), 0);
  std::memset(p, 0x4E, kNodeSize);
  EXPECT_EQ(doc.AllocValueSpace(p, handle), 0);
  std::memset(p, 0x3C, kCellSize);
  sample.bytes.resize(doc.GetSerializedSize());
  uint32_t copied = 0;
  EXPECT_EQ(doc.CopySerialized(sample.bytes.data(), sample.Size(), copied), 0);
  sample.section[0] = HeadFirstSectionOffset(sample.bytes.data());
  // Each section's offset is read from the next field of the one before, so the offsets come from
  // the serialised bytes and not from assumed sizes.
  for (int i = 1; i < 3; ++i) sample.section[i] = SectionNext(sample.bytes.data() + sample.section[i - 1]);
  return sample;
}

// Attaches a heap copy of exactly the given bytes, so that the address
// sanitizer sees any read or write past them.
int AttachExact(CServiceBson& arena, std::unique_ptr<uint8_t[]>& body, const uint8_t* data, uint32_t size) {
  // The body stays owned by the caller, since the arena is handed a raw pointer. A size of 0 still
  // gives a real pointer, so that case is refused for its length; a null pointer is tried
  // separately.
  body.reset(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(body.get(), data, size);
  return arena.AttachRequestBuffer(0, body.get(), size);
}

// Turns a section's offset into the offset of its usedSize word within the document, ready for
// Word and SetWord; NextAt does the same for the chain link.
uint32_t UsedAt(uint32_t section) { return section + offsetof(BufferSectionHeader, usedSize); }
uint32_t NextAt(uint32_t section) { return section + offsetof(BufferSectionHeader, next); }
constexpr uint32_t kTotalAt = offsetof(DocumentHeadWords, totalLength);
constexpr uint32_t kMainAt = offsetof(DocumentHeadWords, mainPartLength);
constexpr uint32_t kSectionWordAt = offsetof(DocumentHeadWords, sectionWord);
constexpr uint32_t kFirstAt = offsetof(DocumentHeadWords, firstSectionOffset);
constexpr uint32_t kInMainAt = offsetof(DocumentHeadWords, sectionsInMainPart);

// Pins the offsets that the corruption cases below write as plain numbers. The string section
// starts at 0x58 and takes a header of 12 bytes and 6 of text, so the node section starts at 0x6A
// and its used size lies at 0x6E. If the layout moved, those cases would damage other words than
// their names say.
TEST(ReceivedRequest, TheSampleLayoutIsTheOneSendersWrite) {
  const SampleDocument s = MakeSample();
  EXPECT_EQ(s.section[0], 0x58u);
  EXPECT_EQ(UsedAt(s.section[0]), 0x5Cu);
  EXPECT_EQ(UsedAt(s.section[1]), 0x6Eu);
  EXPECT_EQ(s.Word(UsedAt(s.section[1])), kNodeCellItemsStart + kNodeSize);
  EXPECT_EQ(CheckReceivedDocument(s.bytes.data(), s.Size()), 0);
}

TEST(ReceivedRequest, EveryCorruptedWordIsRefused) {
  using Mutation = std::function<void(SampleDocument&)>;
  struct Case {
    std::string name;
    Mutation mutate;
  };
  // Sets a word to a fixed value, whatever the sample held there.
  auto word = [](uint32_t at, uint32_t value) -> Mutation {
    return [=](SampleDocument& s) { s.SetWord(at, value); };
  };
  // Changes a word by a difference from its current value. The section word needs this because it
  // packs two numbers: the section count in the upper 16 bits and the end of the last section in
  // the lower ones. Adding 0x10000 claims one section more and leaves the end alone; taking away
  // 0x30000 clears the count of three and keeps the end.
  auto relative = [](uint32_t at, int64_t delta) -> Mutation {
    return [=](SampleDocument& s) { s.SetWord(at, static_cast<uint32_t>(s.Word(at) + delta)); };
  };
  const SampleDocument sample = MakeSample();
  const uint32_t size = sample.Size();
  const uint32_t main = sample.Word(kMainAt);
  const uint32_t string = sample.section[0], node = sample.section[1], cell = sample.section[2];
  std::vector<Case> cases = {
      {"total 0", word(kTotalAt, 0)},
      {"total below the main part", word(kTotalAt, main - 1)},
      {"total one past the bytes", word(kTotalAt, size + 1)},
      {"total at its largest", word(kTotalAt, 0xFFFFFFFF)},
      {"main part 0", word(kMainAt, 0)},
      {"main part shorter than the head", word(kMainAt, kDocumentHeadSize - 1)},
      {"main part past the total", word(kMainAt, size + 1)},
      {"main part at its largest", word(kMainAt, 0xFFFFFFFF)},
      {"one section more than chained", relative(kSectionWordAt, 0x10000)},
      {"one section less than chained", relative(kSectionWordAt, -0x10000)},
      {"no sections counted", word(kSectionWordAt, 0)},
      {"no sections counted, an end given", relative(kSectionWordAt, -0x30000)},
      {"the largest section count", [](SampleDocument& s) { s.SetWord(kSectionWordAt, s.Word(kSectionWordAt) | 0xFFFF0000); }},
      {"end of the last section wrong", relative(kSectionWordAt, 1)},
      {"first section 0", word(kFirstAt, 0)},
      {"first section inside the head", word(kFirstAt, 8)},
      {"first section overlapping the main part", word(kFirstAt, main - 4)},
      {"first section one byte on", word(kFirstAt, string + 1)},
      {"first section at the total", word(kFirstAt, size)},
      {"first section at its largest", word(kFirstAt, 0xFFFFFFFF)},
      {"a section said to be inside the main part", word(kInMainAt, 1)},
      {"more sections inside the main part than counted", word(kInMainAt, 4)},
      {"sections inside the main part at their largest", word(kInMainAt, 0xFFFFFFFF)},
      // The two documents that fuzzing found: a used size far past the
      // received bytes, and a node section one byte short of its node.
      {"string section used 0x10000", word(0x5C, 0x10000)},
      {"node section used one byte short", word(0x6E, 0x3F)},
      {"node section of its header only", word(UsedAt(node), kNodeCellItemsStart)},
      {"node section with a part of a node", word(UsedAt(node), kNodeCellItemsStart + kNodeSize + 1)},
      {"cell section one byte short", word(UsedAt(cell), kNodeCellItemsStart + kCellSize - 1)},
      {"cell section with a part of a cell",
       [=](SampleDocument& s) {  // one byte more, and the words that say so
         // The byte is appended first because Size() is read right after it. Total, used size and
         // section word are all raised to match, so that the incomplete cell is the one thing left
         // to refuse.
         s.bytes.push_back(0);
         s.SetWord(kTotalAt, s.Size());
         s.SetWord(UsedAt(cell), s.Word(UsedAt(cell)) + 1);
         s.SetWord(kSectionWordAt, s.Word(kSectionWordAt) + 1);
       }},
      {"next of the last section not 0", word(NextAt(cell), cell)},
      {"chain ends early", word(NextAt(node), 0)},
      {"chain loops back", word(NextAt(node), string)},
      {"chain points into itself", word(NextAt(string), string + 4)},
      {"chain points into the section before", word(NextAt(node), node + 8)},
      {"chain points at the total", word(NextAt(node), size)},
      {"chain points past the total", word(NextAt(node), 0xFFFFFFF0)},
  };
  for (int i = 0; i < 3; ++i) {
    // These cases apply to each section in turn; the offset is captured by value, so the mutations
    // can run after the loop has ended.
    const uint32_t at = sample.section[i];
    const std::string name = "section " + std::to_string(i + 1);
    for (uint8_t kind : {0, 4, 0xFF}) {
      cases.push_back({name + " kind " + std::to_string(kind), [=](SampleDocument& s) { s.bytes[at] = kind; }});
    }
    cases.push_back({name + " used 0", word(UsedAt(at), 0)});
    // A string section's header takes 12 bytes and that of the other two 16, so 11 and 15 are each
    // one byte short.
    cases.push_back({name + " used short of its header", word(UsedAt(at), i == 0 ? 11 : 15)});
    // size - at is what remains from the section's start to the end of the document, so one more
    // makes the section end a single byte outside.
    cases.push_back({name + " used one past the total", word(UsedAt(at), size - at + 1)});
    cases.push_back({name + " used at its largest", word(UsedAt(at), 0xFFFFFFFF)});
  }

  for (const Case& c : cases) {
    // Each case starts from an unchanged copy, so that one corruption cannot hide another.
    SampleDocument s = sample;
    c.mutate(s);
    // Guards against a case that writes the value already there: it would test nothing, and its
    // expected refusal would be misleading.
    ASSERT_NE(s.bytes, sample.bytes) << c.name;
    EXPECT_EQ(CheckReceivedDocument(s.bytes.data(), s.Size()), kRefused) << c.name;
    CServiceBson arena;
    std::unique_ptr<uint8_t[]> body;
    EXPECT_EQ(AttachExact(arena, body, s.bytes.data(), s.Size()), kRefused) << c.name;
    // A refused attach must leave the arena unbound, so that nothing can go on to use the bad
    // document through it.
    EXPECT_FALSE(arena.IsBound()) << c.name;
    EXPECT_EQ(RoundTripRequestDocument(s.bytes.data(), s.bytes.size()), kRefused) << c.name;
  }
  // The sample itself, from a buffer of exactly its bytes, round-trips.
  EXPECT_EQ(RoundTripRequestDocument(sample.bytes.data(), sample.bytes.size()), 0);
}

TEST(ReceivedRequest, EveryTruncationIsRefused) {
  const SampleDocument sample = MakeSample();
  // Runs from no bytes at all up to one byte short of the whole. The head still gives the full
  // total length, so any shorter buffer contradicts it, and prefixes shorter than the head itself
  // must be refused without reading past them.
  for (uint32_t n = 0; n < sample.Size(); ++n) {
    CServiceBson arena;
    std::unique_ptr<uint8_t[]> body;
    EXPECT_EQ(AttachExact(arena, body, sample.bytes.data(), n), kRefused) << n;
    EXPECT_EQ(RoundTripRequestDocument(sample.bytes.data(), n), kRefused) << n;
  }
  CServiceBson arena;
  // A null pointer is refused even when the length given with it is not 0.
  EXPECT_EQ(arena.AttachRequestBuffer(0, nullptr, 100), kRefused);
  EXPECT_EQ(RoundTripRequestDocument(nullptr, 0), kRefused);
}

// Exactly the received bytes, without room for the work areas: accepted, and
// a reply grown on it reads back.
TEST(ReceivedRequest, AnExactBufferIsAcceptedAndItsReplyReadsBack) {
  const SampleDocument sample = MakeSample();
  CServiceBson arena;
  std::unique_ptr<uint8_t[]> body;
  ASSERT_EQ(AttachExact(arena, body, sample.bytes.data(), sample.Size()), 0);
  EXPECT_EQ(arena.SectionCount(), 3);
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  // One item of each kind is added to a buffer that has no spare room behind the received bytes,
  // so the new items must find their space elsewhere; a write past the body would be caught by the
  // address sanitizer.
  ASSERT_EQ(arena.AllocNodeSpace(p, handle), 0);
  ASSERT_EQ(arena.AllocValueSpace(p, handle), 0);
  ASSERT_EQ(arena.AllocStringSpace(4, handle, p), 0);
  ASSERT_EQ(arena.PrepareForSend(), 0);
  // The size is asked for after the last allocation, because the reply must have room for the
  // received sections and the added ones.
  std::vector<uint8_t> reply(arena.GetSerializedSize());
  uint32_t copied = 0;
  ASSERT_EQ(arena.CopySerialized(reply.data(), static_cast<uint32_t>(reply.size()), copied), 0);
  EXPECT_EQ(copied, reply.size());
  // What the arena writes is held to the same check as what it receives, so a reply can serve as
  // input on the other side.
  EXPECT_EQ(CheckReceivedDocument(reply.data(), copied), 0);
  EXPECT_EQ(RoundTripRequestDocument(reply.data(), reply.size()), 0);
}

// Sections already inside the main part lie between the head and its end.
TEST(ReceivedRequest, SectionsInsideTheMainPart) {
  SampleDocument s = MakeSample();
  // With the main part stretched over the whole document, the three sections lie inside it, and
  // the head has to say so in its count as well; setting one word without the other is among the
  // refused cases above.
  s.SetWord(kMainAt, s.Size());
  s.SetWord(kInMainAt, 3);
  EXPECT_EQ(CheckReceivedDocument(s.bytes.data(), s.Size()), 0);
  EXPECT_EQ(RoundTripRequestDocument(s.bytes.data(), s.bytes.size()), 0);
  s.SetWord(kMainAt, s.section[2] + 4);  // the last one crosses the end of the main part
  EXPECT_EQ(CheckReceivedDocument(s.bytes.data(), s.Size()), kRefused);
}

TEST(ReceivedRequest, ADocumentWithoutSections) {
  CBaseBson doc;
  uint8_t* p = nullptr;
  uint32_t offset = 0;
  ASSERT_EQ(AllocRecord(doc, StatementRecord::kStatementHead, p, offset), 0);
  std::vector<uint8_t> bytes(doc.GetSerializedSize());
  uint32_t copied = 0;
  ASSERT_EQ(doc.CopySerialized(bytes.data(), static_cast<uint32_t>(bytes.size()), copied), 0);
  EXPECT_EQ(RoundTripRequestDocument(bytes.data(), bytes.size()), 0);
  // Nothing is counted, yet the head now points at a first section. The two must agree, so the
  // document is refused.
  StoreUnaligned(bytes.data(), kFirstAt, uint32_t{0x58});
  EXPECT_EQ(RoundTripRequestDocument(bytes.data(), bytes.size()), kRefused);
}

// A handle read from a received document cannot lead out of its section.
TEST(ReceivedRequest, HandlesStayInsideTheirSection) {
  const SampleDocument sample = MakeSample();
  CServiceBson arena;
  std::unique_ptr<uint8_t[]> body;
  ASSERT_EQ(AttachExact(arena, body, sample.bytes.data(), sample.Size()), 0);
  // Offsets in a handle count from the start of the section, header included. The string section
  // uses 12 + 6 = 18 bytes, so 17 is the last offset that converts and 18 the first that is
  // refused.
  const uint32_t used = sample.Word(UsedAt(sample.section[0]));
  uint8_t* q = nullptr;
  ASSERT_EQ(arena.ConvertAddrID2Addr(sample.stringHandle, q), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(q), "hello");
  ASSERT_EQ(arena.ConvertAddrID2Addr(MakeSectionHandle(1, used - 1), q), 0);
  testing::TraceRecorder log;
  for (uint32_t handle : {MakeSectionHandle(1, used), MakeSectionHandle(3, 0xFFFF)}) {
    // Reset to a real address before each call, so that the null found afterwards shows that the
    // failing call cleared it.
    q = body.get();
    EXPECT_EQ(arena.ConvertAddrID2Addr(handle, q), kInvalidSectionHandle) << handle;
    EXPECT_EQ(q, nullptr);
    ASSERT_FALSE(log.codes.empty());
    EXPECT_EQ(log.codes.back(), 143003005);
  }
  // A section of the arena's own that is still being filled takes items up
  // to the end of its block.
  uint8_t* p = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(arena.AllocNodeSpace(p, handle), 0);
  ASSERT_EQ(arena.ConvertAddrID2Addr(handle, q), 0);
  EXPECT_EQ(q, p);
  // One node has been allocated, so this handle names the place of the next one. It converts
  // because the limit for a section being filled is its block and not its used size.
  EXPECT_EQ(arena.ConvertAddrID2Addr(handle + kNodeSize, q), 0);
}

// A reply may be sent, grown and sent again: the section still being filled
// goes out with all of its items each time.
TEST(ReceivedRequest, AReplyGrownAfterItWasSentIsSentWhole) {
  const SampleDocument sample = MakeSample();
  CServiceBson arena;
  std::unique_ptr<uint8_t[]> body;
  ASSERT_EQ(AttachExact(arena, body, sample.bytes.data(), sample.Size()), 0);
  uint8_t* p = nullptr;
  uint32_t first = 0, second = 0;
  ASSERT_EQ(arena.AllocNodeSpace(p, first), 0);
  // The first sending happens while the node section still has room. It must not close the section
  // or freeze its used size, or the node added next would be lost from the second sending.
  std::vector<uint8_t> reply(arena.GetSerializedSize());
  uint32_t copied = 0;
  ASSERT_EQ(arena.CopySerialized(reply.data(), static_cast<uint32_t>(reply.size()), copied), 0);
  ASSERT_EQ(arena.AllocNodeSpace(p, second), 0);
  std::memset(p, 0x6B, kNodeSize);
  // Makes sure the second node went into the section that was already sent once; in a new section
  // it would not test the growth.
  ASSERT_EQ(HandleSection(second), HandleSection(first));
  // Sized anew and zeroed, so that nothing left from the first sending can pass for the second.
  reply.assign(arena.GetSerializedSize(), 0);
  ASSERT_EQ(arena.CopySerialized(reply.data(), static_cast<uint32_t>(reply.size()), copied), 0);
  EXPECT_EQ(copied, reply.size());
  CServiceBson receiver;
  ASSERT_EQ(receiver.AttachRequestBuffer(0, reply.data(), copied), 0);
  uint8_t* q = nullptr;
  // The sender's handle is used unchanged in the receiver: it consists of section number and
  // offset, and both survive serialising. The fill of 0x6B shows that the contents arrived as well
  // as the space.
  ASSERT_EQ(receiver.ConvertAddrID2Addr(second, q), 0);
  EXPECT_EQ(std::vector<uint8_t>(q, q + kNodeSize), std::vector<uint8_t>(kNodeSize, 0x6B));
}

// A document handed to a second arena passes the same head checks.
TEST(ReceivedRequest, AForeignDocumentKeepsItsMainPartInsideItsTotal) {
  SampleDocument s = MakeSample();
  const uint32_t main = s.Word(kMainAt);
  CBaseBson parent;
  CServiceBson arena;
  ASSERT_EQ(arena.AttachForeignBuffer(&parent, s.bytes.data(), s.Size(), 0, true), 0);
  // Length() gives the main part and not the whole document, as the sections are reached through
  // their chain.
  EXPECT_EQ(arena.Length(), main);
  s.SetWord(kMainAt, s.Size() + 1);
  EXPECT_EQ(arena.AttachForeignBuffer(&parent, s.bytes.data(), s.Size(), 0, true), kRefused);
  // The main part is put back before the total is damaged, so that each refusal has a single
  // cause.
  s.SetWord(kMainAt, main);
  s.SetWord(kTotalAt, s.Size() + 1);
  EXPECT_EQ(arena.AttachForeignBuffer(&parent, s.bytes.data(), s.Size(), 0, true), kRefused);
}

}  // namespace
}  // namespace trelun
