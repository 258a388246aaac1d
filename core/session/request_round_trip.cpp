/*
 * Drives one arena through a request and its reply: attach the input copy, allocate reply items,
 * prepare, then serialise. The order matters, as each step works on the state the previous one
 * left, and the first failing code ends the run. The reply bytes are freed on return, so the
 * caller gets only the result code.
 */
#include "core/session/request_round_trip.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/memory/memory_results.h"
#include "core/session/service_bson.h"

namespace trelun {

namespace mr = memory_result;

namespace {

// A heap buffer of exactly `size` bytes (one for 0); null without memory.
std::unique_ptr<uint8_t[]> ExactBuffer(size_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
}

int AddReplyItems(CServiceBson& arena) {
  uint8_t* item = nullptr;
  uint32_t handle = 0;
  if (int rc = arena.AllocStringSpace(8, handle, item); rc != mr::kOk) return rc;
  // Six bytes take in the terminating NUL and fit the 8 requested; the text goes in now because
  // the next call reuses item and handle.
  std::memcpy(item, "reply", 6);
  if (int rc = arena.AllocNodeSpace(item, handle); rc != mr::kOk) return rc;
  return arena.AllocValueSpace(item, handle);
}

}  // namespace

int RoundTripRequestDocument(const uint8_t* data, size_t size) {
  // Checked before the cast to uint32_t below, which would turn 4294967296 into 0.
  if (size > UINT32_MAX || (data == nullptr && size > 0)) return mr::kBadArgument;
  std::unique_ptr<uint8_t[]> body = ExactBuffer(size);
  if (body == nullptr) return mr::kOutOfMemory;
  if (size > 0) std::memcpy(body.get(), data, size);
  // Declared after body, so it is destroyed first and the attached bytes outlive it.
  CServiceBson arena;
  if (int rc = arena.AttachRequestBuffer(0, body.get(), static_cast<uint32_t>(size)); rc != mr::kOk) return rc;
  if (int rc = AddReplyItems(arena); rc != mr::kOk) return rc;
  if (int rc = arena.PrepareForSend(); rc != mr::kOk) return rc;
  const uint32_t replySize = arena.GetSerializedSize();
  std::unique_ptr<uint8_t[]> reply = ExactBuffer(replySize);
  if (reply == nullptr) return mr::kOutOfMemory;
  uint32_t copied = 0;
  return arena.CopySerialized(reply.get(), replySize, copied);
}

}  // namespace trelun
