/*
 * Tests how MySQL packets are cut, numbered, joined and compressed, with memory in place of a
 * socket. Packet, Frame and Frames build wire bytes by hand, independently of PacketWriter, and a
 * MemorySource feeds them to PacketReader, directly or through a CompressedSource that inflates
 * them. In the other direction PacketWriter fills a CaptureSink, whose bytes are checked and in
 * several tests read back. Two counters run side by side: packet numbers belong to the reader and
 * writer, frame numbers sit in a variable of the test that the compressing side advances through a
 * pointer.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "server/protocol/mysql/compressed_source.h"
#include "server/protocol/mysql/packet_reader.h"
#include "server/protocol/mysql/packet_writer.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/wire_bytes.h"

namespace trelun::mysql {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr ReadDeadline kBounds{};  // memory never waits

// Keeps everything sent in one run of bytes and counts the calls, so a test can check both the
// content and how many sends it took.
struct CaptureSink : ByteSink {
  IoStatus Send(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    ++sends;
    return IoStatus::kOk;
  }
  Bytes bytes;
  int sends = 0;
};

// The header is a three-byte length, low byte first, and the sequence number. Nothing is split
// here, so a payload must fit one piece; tests that need more join several packets with Concat.
Bytes Packet(const Bytes& payload, uint8_t sequence) {
  Bytes out(4);
  Store24(out.data(), static_cast<uint32_t>(payload.size()));
  out[3] = sequence;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A compressed frame holding `stream`, deflated unless stored is set.
Bytes Frame(const Bytes& stream, uint8_t sequence, bool stored) {
  Bytes body = stream;
  // An inflated length of 0 in the header marks a stored body, so it stays 0 unless the body is
  // deflated.
  uint32_t inflated = 0;
  if (!stored) {
    // The worst case for zlib's output. compress() replaces it with the length really written, and
    // the body is then cut to that.
    uLongf length = compressBound(stream.size());
    body.resize(length);
    EXPECT_EQ(compress(body.data(), &length, stream.data(), stream.size()), Z_OK);
    body.resize(length);
    inflated = static_cast<uint32_t>(stream.size());
  }
  // Seven header bytes: body length in three, the frame number, inflated length in three.
  Bytes out(7 + body.size());
  Store24(out.data(), static_cast<uint32_t>(body.size()));
  out[3] = sequence;
  Store24(out.data() + 4, inflated);
  std::copy(body.begin(), body.end(), out.begin() + 7);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Filled(size_t size) {
  Bytes out(size);
  // The term i / 251 keeps the pattern from repeating every 256 bytes: index 0 gives 0, index 256
  // gives 1. Pieces that are swapped, lost or doubled therefore show up in a comparison.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

TEST(LengthEncoded, WritesTheShortestFormAndReadsItBack) {
  struct Case {
    uint64_t value;
    Bytes bytes;
  };
  // The values sit on both sides of each change of form: 250 is the last that fits one byte, 251
  // needs the FC prefix, 0x10000 the FD prefix and 0x1000000 the FE prefix.
  const Case cases[] = {
      {0, {0x00}},
      {250, {0xFA}},
      {251, {0xFC, 0xFB, 0x00}},
      {0xFFFF, {0xFC, 0xFF, 0xFF}},
      {0x10000, {0xFD, 0x00, 0x00, 0x01}},
      {0xFFFFFF, {0xFD, 0xFF, 0xFF, 0xFF}},
      {0x1000000, {0xFE, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    uint8_t out[9];
    const size_t n = static_cast<size_t>(WriteLengthEncodedInteger(out, c.value) - out);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.value;
    // The size function must agree with the writer, since callers may reserve room by it before
    // writing.
    EXPECT_EQ(LengthEncodedSize(c.value), n);
    WireReader reader(c.bytes);
    uint64_t back = 0;
    ASSERT_TRUE(reader.ReadLengthEncoded(&back));
    EXPECT_EQ(back, c.value);
    // One byte short never reads.
    WireReader cut(std::span<const uint8_t>(c.bytes.data(), c.bytes.size() - 1));
    EXPECT_FALSE(cut.ReadLengthEncoded(&back));
  }
  // These first bytes open no length: the protocol uses 0xFB for NULL in a row and 0xFF for an
  // error packet.
  const Bytes not_lengths[] = {{0xFB}, {0xFF}};
  for (const Bytes& bytes : not_lengths) {
    WireReader reader(bytes);
    uint64_t value = 0;
    EXPECT_FALSE(reader.ReadLengthEncoded(&value));
  }
}

TEST(PacketWriter, SplitsLongPayloadsAndNumbersEveryPiece) {
  struct Case {
    size_t size;
    std::vector<uint32_t> pieces;
  };
  // A piece of full size says that more follows, so a payload of exactly kMaxPacketPiece bytes
  // needs an empty piece after it. Without that the reader would go on waiting for the rest.
  const Case cases[] = {
      {0, {0}},
      {10, {10}},
      {kMaxPacketPiece - 1, {kMaxPacketPiece - 1}},
      {kMaxPacketPiece, {kMaxPacketPiece, 0}},
      {kMaxPacketPiece + 1, {kMaxPacketPiece, 1}},
  };
  for (const Case& c : cases) {
    const Bytes payload = Filled(c.size);
    CaptureSink sink;
    PacketWriter writer(&sink);
    uint8_t sequence = 5;
    ASSERT_EQ(writer.Write(payload, &sequence), IoStatus::kOk);
    // The writer moves the caller's number on by one for each piece: from 5 to 6 for a short
    // payload, to 7 for one in two pieces.
    EXPECT_EQ(sequence, 5 + c.pieces.size()) << c.size;
    size_t at = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      ASSERT_LE(at + 4, sink.bytes.size());
      EXPECT_EQ(Load24(sink.bytes.data() + at), c.pieces[i]) << c.size;
      EXPECT_EQ(sink.bytes[at + 3], 5 + i);
      at += 4 + c.pieces[i];
    }
    // The walk from header to header must end exactly at the last byte, so nothing stray was sent.
    EXPECT_EQ(at, sink.bytes.size());

    // And the reader joins them back.
    MemorySource source(sink.bytes);
    PacketReader reader(&source);
    std::span<const uint8_t> read;
    ASSERT_EQ(reader.Read(kBounds, 1u << 30, 5, &read), IoStatus::kOk);
    ASSERT_EQ(read.size(), c.size);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), payload.begin()));
    // One past the end of the span, readable because the reader keeps a 0 byte there that is not
    // counted in the size. It must be there for an empty payload too.
    EXPECT_EQ(read.data()[read.size()], 0);  // the terminating 0 byte
    EXPECT_EQ(reader.next_sequence(), static_cast<uint8_t>(5 + c.pieces.size()));
  }
}

TEST(PacketWriter, SmallPacketsLeaveInOneSend) {
  CaptureSink sink;
  PacketWriter writer(&sink);
  uint8_t sequence = 1;
  ASSERT_EQ(writer.Write(Filled(499), &sequence), IoStatus::kOk);
  // Header and body go out together, 503 bytes in a single call.
  EXPECT_EQ(sink.sends, 1);
}

TEST(PacketReader, RefusesAPayloadAboveTheLimitBeforeItsBody) {
  const Bytes stream = Packet(Filled(4097), 1);
  MemorySource source(std::span<const uint8_t>(stream.data(), 4));  // the body never comes
  PacketReader reader(&source);
  std::span<const uint8_t> read;
  // Had the reader gone for the body first, the source would have run dry and the answer would be
  // kClosed.
  EXPECT_EQ(reader.Read(kBounds, kHandshakeResponseLimit, 1, &read), IoStatus::kTooLarge);
  // A payload of exactly the limit is fine.
  const Bytes fits = Packet(Filled(4096), 1);
  MemorySource whole(fits);
  PacketReader reader2(&whole);
  EXPECT_EQ(reader2.Read(kBounds, kHandshakeResponseLimit, 1, &read), IoStatus::kOk);
  // A joined payload counts as a whole.
  const Bytes joined = Concat({Packet(Filled(kMaxPacketPiece), 0), Packet(Filled(2), 1)});
  MemorySource pieces(joined);
  PacketReader reader3(&pieces);
  // The two pieces total kMaxPacketPiece + 2 bytes, one over the limit, although neither is too
  // large by itself.
  EXPECT_EQ(reader3.Read(kBounds, kMaxPacketPiece + 1, 0, &read), IoStatus::kTooLarge);
}

TEST(PacketReader, ATruncatedPacketIsNoPacket) {
  const Bytes stream = Packet(Filled(10), 0);
  // Cuts the 14 bytes at every place, from an empty stream through a broken header to a body one
  // byte short.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    MemorySource source(std::span<const uint8_t>(stream.data(), cut));
    PacketReader reader(&source);
    std::span<const uint8_t> read;
    EXPECT_EQ(reader.Read(kBounds, 100, 0, &read), IoStatus::kClosed) << cut;
    EXPECT_TRUE(read.empty());
  }
}

TEST(PacketReader, SequenceNumbersMustComeInTurn) {
  const Bytes full = Filled(kMaxPacketPiece);
  const struct {
    const char* name;
    Bytes stream;
    uint8_t due;
    // False turns the check of packet numbers off, as readers behind a CompressedSource do.
    bool numbered;
    IoStatus status;
  } cases[] = {
      {"the number due", Packet(Filled(10), 3), 3, true, IoStatus::kOk},
      {"another number", Packet(Filled(10), 4), 3, true, IoStatus::kOutOfOrder},
      {"the pieces in turn", Concat({Packet(full, 0), Packet(Filled(2), 1)}), 0, true, IoStatus::kOk},
      {"a later piece out of turn", Concat({Packet(full, 0), Packet(Filled(2), 0)}), 0, true, IoStatus::kOutOfOrder},
      // Inside compressed frames clients number only the frames.
      {"unnumbered pieces", Concat({Packet(full, 0), Packet(Filled(2), 0)}), 0, false, IoStatus::kOk},
  };
  for (const auto& c : cases) {
    MemorySource source(c.stream);
    PacketReader reader(&source, c.numbered);
    std::span<const uint8_t> read;
    EXPECT_EQ(reader.Read(kBounds, 1u << 30, c.due, &read), c.status) << c.name;
  }
}

// Compressed frames of at most `chunk` stream bytes each, numbered from 0.
Bytes Frames(const Bytes& stream, size_t chunk) {
  Bytes out;
  uint8_t sequence = 0;
  // The cuts fall without regard to packet borders, so a packet may start or end in the middle of
  // a frame.
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t end = std::min(stream.size(), at + chunk);
    const Bytes frame = Frame(Bytes(stream.begin() + at, stream.begin() + end), sequence++, false);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(PacketReader, ARefusedPacketIsReadToItsEndAndNoFurther) {
  // The marker behind the refused packet: discarding too little or too much would spoil the read
  // of it.
  const Bytes next = Packet({kComPing}, 0);
  const struct {
    const char* name;
    Bytes refused;
    uint8_t sequence_after;
  } cases[] = {
      {"one piece", Packet(Filled(5000), 0), 1},
      {"a full piece and the rest", Concat({Packet(Filled(kMaxPacketPiece), 0), Packet(Filled(3), 1)}), 2},
  };
  for (const auto& c : cases) {
    for (const bool compressed : {false, true}) {
      const Bytes stream = Concat({c.refused, next});
      const Bytes wire = compressed ? Frames(stream, 1 << 20) : stream;
      MemorySource raw(wire);
      uint8_t frame_sequence = 0;
      CompressedSource inflating(&raw, &frame_sequence);
      // The two sources are unrelated pointer types, so one is cast to the common base for the
      // conditional to compile. Packet numbers are checked just in the plain case.
      PacketReader reader(compressed ? static_cast<ByteSource*>(&inflating) : &raw, !compressed);
      std::span<const uint8_t> read;
      // The limit of 1000 is already passed by the first header, so the body and any later piece
      // are still unread when the refusal comes back.
      ASSERT_EQ(reader.Read(kBounds, 1000, 0, &read), IoStatus::kTooLarge) << c.name;
      // Must come before the next Read, which would otherwise take body bytes for a header. After
      // a full piece it has to follow on to the next one, whose 3 bytes belong to the same packet.
      ASSERT_EQ(reader.DiscardRefused(), IoStatus::kOk) << c.name;
      // The discarded pieces count as well, so a reply can carry on with the right number.
      EXPECT_EQ(reader.next_sequence(), c.sequence_after) << c.name;
      // What follows the refused packet is untouched.
      ASSERT_EQ(reader.Read(kBounds, 1000, 0, &read), IoStatus::kOk) << c.name;
      EXPECT_EQ(Bytes(read.begin(), read.end()), Bytes{kComPing}) << c.name;
      EXPECT_EQ(raw.left(), 0u) << c.name;
    }
  }
}

// A source over memory that notes the deadline of every read.
class DeadlineRecorder : public ByteSource {
 public:
  explicit DeadlineRecorder(std::span<const uint8_t> bytes) : inner_(bytes) {}
  IoStatus Read(void* buffer, size_t size, const ReadDeadline& deadline) override {
    // One entry for each call, so the test below also fixes how many reads the reader makes for a
    // packet.
    until.push_back(deadline.until_ms);
    return inner_.Read(buffer, size, deadline);
  }
  std::vector<uint64_t> until;

 private:
  MemorySource inner_;
};

TEST(PacketReader, APacketBegunHasOneDeadlineFromItsFirstByte) {
  // Two pieces: the body of each may take the stall bound plus a second for
  // each 64 KiB announced so far, counted from the packet's first byte.
  const Bytes stream = Concat({Packet(Filled(kMaxPacketPiece), 0), Packet(Filled(200000), 1)});
  constexpr uint32_t kStallMs = 300;
  // Whole units of 64 KiB count: 0xFFFFFF bytes hold 255 of them, which gives 255000 + 300 ms.
  // Together with the 200000 bytes of the second piece it is 259, or 259300 ms.
  const uint64_t first = (uint64_t{kMaxPacketPiece} / (64 * 1024)) * 1000 + kStallMs;
  const uint64_t both = (uint64_t{kMaxPacketPiece + 200000} / (64 * 1024)) * 1000 + kStallMs;
  for (const bool capped : {false, true}) {
    DeadlineRecorder source(stream);
    PacketReader reader(&source);
    // The reader takes its own time somewhere between this and `after`, so the deadlines can be
    // checked against a range but not an exact value.
    const uint64_t before = platform::MonotonicMs();
    ReadDeadline deadline{before + 3600000, kStallMs, kNoDeadline};
    // One second lies above the stall bound of 300 ms and far below the body deadlines. The cap
    // therefore leaves the header's deadline alone and cuts the later ones.
    if (capped) deadline.cap_ms = before + 1000;  // a login deadline
    std::span<const uint8_t> read;
    ASSERT_EQ(reader.Read(deadline, 1u << 30, 0, &read), IoStatus::kOk);
    const uint64_t after = platform::MonotonicMs();
    // The first byte, the rest of the header, the first body, the second
    // header, the second body.
    const uint64_t offsets[] = {0, kStallMs, first, first, both};
    ASSERT_EQ(source.until.size(), std::size(offsets));
    EXPECT_EQ(source.until[0], deadline.until_ms) << "the first byte waits as the caller says";
    for (size_t i = 1; i < std::size(offsets); ++i) {
      const uint64_t low = std::min(before + offsets[i], deadline.cap_ms);
      const uint64_t high = std::min(after + offsets[i], deadline.cap_ms);
      EXPECT_GE(source.until[i], low) << i << (capped ? " capped" : "");
      EXPECT_LE(source.until[i], high) << i << (capped ? " capped" : "");
    }
  }
}

TEST(CompressedSource, FramesAreAByteStream) {
  const Bytes a = Filled(40);
  const Bytes b = Filled(300);
  const Bytes c = Filled(70000);
  const Bytes stream = Concat({Packet(a, 0), Packet(b, 1), Packet(c, 2)});
  struct Case {
    const char* name;
    Bytes frames;
  };
  // Offset 144. The packet of b runs from 44 to 348, so the first frame ends in the middle of its
  // payload, and the second, 1000 bytes long, ends inside c.
  const size_t split = 4 + a.size() + 100;  // inside b
  const Case cases[] = {
      {"several packets in one deflated frame", Frame(stream, 0, false)},
      {"several packets in one stored frame", Frame(stream, 0, true)},
      {"packets across frames",
       Concat({Frame(Bytes(stream.begin(), stream.begin() + split), 0, false),
               Frame(Bytes(stream.begin() + split, stream.begin() + split + 1000), 1, true),
               Frame(Bytes(stream.begin() + split + 1000, stream.end()), 2, false)})},
      {"a header split across frames",
       Concat({Frame(Bytes(stream.begin(), stream.begin() + 2), 0, true),
               Frame(Bytes(stream.begin() + 2, stream.end()), 1, false)})},
  };
  for (const Case& test : cases) {
    MemorySource raw(test.frames);
    uint8_t frame_sequence = 0;
    CompressedSource source(&raw, &frame_sequence);
    // The packets carry the numbers 0, 1 and 2, yet each is read with 0 as the number due. That
    // works because this reader does not check them.
    PacketReader reader(&source, false);
    for (const Bytes* expected : {&a, &b, &c}) {
      std::span<const uint8_t> read;
      ASSERT_EQ(reader.Read(kBounds, 1u << 20, 0, &read), IoStatus::kOk) << test.name;
      EXPECT_EQ(Bytes(read.begin(), read.end()), *expected) << test.name;
    }
    // Nothing may be left over at either level, neither inflated bytes nor raw frame bytes.
    EXPECT_EQ(source.pending(), 0u);
    EXPECT_EQ(raw.left(), 0u);
    EXPECT_NE(frame_sequence, 0);
  }
}

// A frame whose inflated length is stated as `stated`.
Bytes Restated(Bytes frame, uint32_t stated) {
  // Changes the header alone, so the body no longer matches what is claimed for it.
  Store24(frame.data() + 4, stated);
  return frame;
}

// A frame whose body has `extra` bytes after its zlib stream.
Bytes WithTrailingBytes(Bytes frame, uint32_t extra) {
  frame.insert(frame.end(), extra, 0x5A);
  // The body length in the header grows along with the body. The extra bytes thus belong to this
  // frame and are not taken for the start of the next.
  Store24(frame.data(), Load24(frame.data()) + extra);
  return frame;
}

TEST(CompressedSource, FramesThatDoNotInflateAsTheySayAreRefused) {
  const Bytes stream = Packet(Filled(500), 0);
  // 504 bytes, the 500 of the payload and the packet header, so the first two rows claim 503 and
  // 505. The row with 0xFFFFFF has a body of 20 bytes, while deflate yields at most about 1032
  // bytes for one.
  const uint32_t size = static_cast<uint32_t>(stream.size());
  const struct {
    const char* name;
    Bytes frame;
  } cases[] = {
      {"one byte short", Restated(Frame(stream, 0, false), size - 1)},
      {"one byte over", Restated(Frame(stream, 0, false), size + 1)},
      // Beyond what deflate can give from the body: refused before anything
      // is allocated for it.
      {"a claim no body can meet", Restated(Frame(Filled(20), 0, true), 0xFFFFFF)},
      {"a body that is no zlib stream", Restated(Frame(Filled(20), 0, true), 20)},
      {"bytes after the end of the zlib stream", WithTrailingBytes(Frame(stream, 0, false), 3)},
  };
  for (const auto& c : cases) {
    MemorySource raw(c.frame);
    uint8_t frame_sequence = 0;
    CompressedSource source(&raw, &frame_sequence);
    uint8_t first = 0;
    // Asking for a single byte is enough, as the frame has to be checked to its end before any of
    // it is handed out.
    EXPECT_EQ(source.Read(&first, 1, kBounds), IoStatus::kBadFrame) << c.name;
  }
}

TEST(CompressedSource, FramesMustComeInTurn) {
  const Bytes stream = Packet(Filled(40), 0);
  // Head and tail are 10 and 34 bytes of one packet, so a read of the whole stream needs both
  // frames and checks both numbers.
  const Bytes head(stream.begin(), stream.begin() + 10);
  const Bytes tail(stream.begin() + 10, stream.end());
  const struct {
    const char* name;
    uint8_t due;
    Bytes frames;
    IoStatus status;
  } cases[] = {
      {"in turn", 0, Concat({Frame(head, 0, false), Frame(tail, 1, true)}), IoStatus::kOk},
      {"in turn from the number due", 7, Concat({Frame(head, 7, true), Frame(tail, 8, false)}), IoStatus::kOk},
      {"the first out of turn", 0, Concat({Frame(head, 1, false), Frame(tail, 2, true)}), IoStatus::kOutOfOrder},
      {"a frame skipped", 0, Concat({Frame(head, 0, false), Frame(tail, 2, true)}), IoStatus::kOutOfOrder},
  };
  for (const auto& c : cases) {
    MemorySource raw(c.frames);
    // The counter is the test's own and holds the next number due; the source advances it for each
    // frame it accepts.
    uint8_t frame_sequence = c.due;
    CompressedSource source(&raw, &frame_sequence);
    Bytes out(stream.size());
    EXPECT_EQ(source.Read(out.data(), out.size(), kBounds), c.status) << c.name;
    if (c.status == IoStatus::kOk) {
      EXPECT_EQ(frame_sequence, static_cast<uint8_t>(c.due + 2)) << c.name;
    }
  }
  // A new command numbers its frames from 0 again, unless its bytes came
  // with the frame before.
  const Bytes two = Concat({stream, stream});
  // The first frame holds two commands, the second holds a third one and is numbered 0 again.
  const Bytes wire = Concat({Frame(two, 0, false), Frame(stream, 0, false)});
  MemorySource raw(wire);
  uint8_t frame_sequence = 0;
  CompressedSource source(&raw, &frame_sequence);
  Bytes out(stream.size());
  ASSERT_EQ(source.Read(out.data(), out.size(), kBounds), IoStatus::kOk);
  frame_sequence = 5;  // replies went out
  // The second command was inflated along with the first, so bytes are pending and the counter
  // must stay at 5 for the replies still to come.
  source.BeginCommand();
  EXPECT_EQ(frame_sequence, 5) << "the second command is already here";
  ASSERT_EQ(source.Read(out.data(), out.size(), kBounds), IoStatus::kOk);
  // Now nothing is pending, so the next command must arrive in a new frame. Without this reset the
  // source would expect frame 5 and refuse the one numbered 0.
  source.BeginCommand();
  EXPECT_EQ(frame_sequence, 0);
  EXPECT_EQ(source.Read(out.data(), out.size(), kBounds), IoStatus::kOk);
}

TEST(PacketWriter, CompressedRepliesAreStoredFramesEachWithTheNextFrameNumber) {
  CaptureSink sink;
  PacketWriter writer(&sink);
  uint8_t frame_sequence = 3;
  writer.SetCompression(&frame_sequence);
  uint8_t sequence = 1;
  const Bytes ok = Filled(10);
  ASSERT_EQ(writer.Write(ok, &sequence), IoStatus::kOk);
  ASSERT_EQ(writer.Write(ok, &sequence), IoStatus::kOk);
  EXPECT_EQ(sink.sends, 2);
  // The 14 is the 10 payload bytes and their packet header, the 3 is the frame number, and the
  // last three zeros mark a stored body. The packet inside goes on with its own number, 1.
  const Bytes first = Concat({Bytes{14, 0, 0, 3, 0, 0, 0}, Packet(ok, 1)});
  const Bytes second = Concat({Bytes{14, 0, 0, 4, 0, 0, 0}, Packet(ok, 2)});
  EXPECT_EQ(sink.bytes, Concat({first, second}));
  EXPECT_EQ(frame_sequence, 5);
}

TEST(PacketWriter, ALongCompressedPayloadTravelsInSeveralFramesThatReadBack) {
  CaptureSink sink;
  PacketWriter writer(&sink);
  uint8_t frame_sequence = 0;
  writer.SetCompression(&frame_sequence);
  uint8_t sequence = 0;
  // Five bytes more than one piece holds, so the payload becomes two packets with 8 header bytes
  // in all.
  const Bytes payload = Filled(kMaxPacketPiece + 5);
  ASSERT_EQ(writer.Write(payload, &sequence), IoStatus::kOk);
  EXPECT_EQ(frame_sequence, 2);  // the stream of 0xFFFFFF + 5 + 8 bytes needs two frames
  MemorySource raw(sink.bytes);
  // Separate from the writer's counter, which already stands at 2, while reading has to start from
  // frame 0.
  uint8_t read_sequence = 0;
  CompressedSource source(&raw, &read_sequence);
  PacketReader reader(&source, false);
  std::span<const uint8_t> read;
  ASSERT_EQ(reader.Read(kBounds, 1u << 30, 0, &read), IoStatus::kOk);
  // The sizes are compared first, so std::equal does not run past the end of a shorter payload.
  EXPECT_TRUE(read.size() == payload.size() && std::equal(read.begin(), read.end(), payload.begin()));
}

}  // namespace
}  // namespace trelun::mysql
