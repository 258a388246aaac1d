// Received request documents: a body from the network bound as the
// statement arena (CServiceBson::AttachRequestBuffer), its items looked up
// by handle, a reply grown on it and copied out for sending. Input: a room
// selector byte (the bytes the receive buffer has beyond the body), a
// handle (4 bytes), then the body.
//
// Invariants:
//  - a body that attaches resolves every section it lists inside itself,
//    and the room of the item a handle names lies inside it too;
//  - the reply copy of an attached body, with an item added, is no larger
//    than the body and the new section, and is a document that attaches
//    again, with the added item's handle resolving to the same bytes.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

// Receive buffers keep room behind the body for the arena's work areas;
// some have all of it, some part, some none.
constexpr uint32_t kRooms[] = {0, 64, CServiceBson::kCheckAreaSize, CServiceBson::kWorkAreas + 0x1000};

bool Inside(const uint8_t* p, const std::vector<uint8_t>& buffer) {
  return p >= buffer.data() && p < buffer.data() + buffer.size();
}

void CheckReply(CServiceBson& arena, std::string_view body, size_t received) {
  uint8_t* node = nullptr;
  uint32_t handle = 0;
  if (arena.AllocNodeSpace(node, handle) != 0) return;
  std::memset(node, 0x5A, kNodeSize);
  // The received part cannot serialise to more than was received (the body
  // and the room behind it, which the document may claim); the added node
  // brings one small section.
  const uint32_t serialized = arena.GetSerializedSize();
  FUZZ_CHECK(serialized <= received + CBaseBson::kDefaultUnit, fuzz::PrintHex("body", body),
             std::fprintf(stderr, "  serialised size %u\n", serialized));
  std::vector<uint8_t> reply(static_cast<size_t>(serialized) + CServiceBson::kWorkAreas + 0x1000);
  uint32_t copied = 0;
  if (arena.CopySerialized(reply.data(), static_cast<uint32_t>(reply.size()), copied) != 0) return;
  FUZZ_CHECK(copied == serialized, fuzz::PrintHex("body", body));

  CServiceBson receiver;
  FUZZ_CHECK(receiver.AttachRequestBuffer(0, reply.data(), static_cast<uint32_t>(reply.size())) == 0,
             fuzz::PrintHex("body", body));
  uint8_t* again = nullptr;
  FUZZ_CHECK(receiver.ConvertAddrID2Addr(handle, again) == 0 && again != nullptr && Inside(again, reply) &&
                 again[0] == 0x5A && again[kNodeSize - 1] == 0x5A,
             fuzz::PrintHex("body", body), std::fprintf(stderr, "  added handle %08x\n", handle));
  receiver.Reset();
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint32_t room = kRooms[input.Byte() % (sizeof kRooms / sizeof kRooms[0])];
  const auto handle = input.Number<uint32_t>();
  const std::string_view body = input.Rest();

  std::vector<uint8_t> buffer(body.size() + room);
  if (!body.empty()) std::memcpy(buffer.data(), body.data(), body.size());
  CServiceBson arena;
  if (arena.AttachRequestBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
    arena.Reset();
    return 0;
  }
  for (uint32_t i = 1; i <= arena.SectionCount(); ++i) {
    FUZZ_CHECK(Inside(arena.GetSectionPointer(i), buffer), fuzz::PrintHex("body", body));
  }
  uint8_t* item = nullptr;
  (void)arena.ConvertAddrID2Addr(handle, item);
  // An item's room, which bounds a long value read through its handle,
  // stays inside what was received.
  const uint32_t item_room = arena.ItemRoom(handle);
  FUZZ_CHECK(item_room == 0 || (item != nullptr && Inside(item, buffer) && Inside(item + item_room - 1, buffer)),
             fuzz::PrintHex("body", body), std::fprintf(stderr, "  handle %08x room %u\n", handle, item_room));
  CheckReply(arena, body, buffer.size());
  arena.Reset();
  return 0;
}
