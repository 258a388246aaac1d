// Reads row images out of a rollback zone whose bytes come from the input,
// as a server reads a zone that another process wrote: a header that must
// pass the opening checks, then damaged image heads, lengths and chain
// links. Readers resolve ids into it and a writer allocates over it (the
// walk of the oldest images follows the damaged links). None may crash,
// loop, or read outside the zone.
// Input: 16 bytes over the header's write, newest, oldest and current-round
// words, 2 bytes per id to read (an offset in 4-byte units), then bytes
// copied over the image area.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/unaligned.h"
#include "formats/rollback_zone.h"
#include "server/storage/transaction/rollback_zone.h"
#include "server/storage/transaction/zone_bytes.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;

constexpr uint32_t kZoneSize = 8192;
constexpr uint32_t kRound = 1000;
constexpr size_t kIds = 8;

CTimestampManage& Stamps() {
  static auto* stamps = new CTimestampManage();
  return *stamps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 + 2 * kIds) return 0;
  auto zone = std::make_unique<uint8_t[]>(kZoneSize);
  std::memset(zone.get(), 0, kZoneSize);
  WriteNewRollbackZoneHeader(zone.get(), kZoneSize);
  std::memcpy(zone.get() + offsetof(RollbackZoneHeader, WritePosition), data, 16);
  StoreUnaligned<uint32_t>(zone.get(), offsetof(RollbackZoneHeader, PreviousRound), kRound - 1);
  if (LoadUnaligned<uint32_t>(zone.get(), offsetof(RollbackZoneHeader, CurrentRound)) == 0) {
    StoreUnaligned<uint32_t>(zone.get(), offsetof(RollbackZoneHeader, CurrentRound), kRound);
  }
  const size_t body = size - 16 - 2 * kIds;
  std::memcpy(zone.get() + kRollbackDataStart, data + 16 + 2 * kIds, std::min<size_t>(body, kZoneSize - kRollbackDataStart));

  CRollbackZoneManage manager(&Stamps(), nullptr);
  if (manager.AttachZone(zone.get(), kZoneSize) != 0) return 0;
  SessionTransaction session;
  session.snapshot.low = 50;
  session.snapshot.high = 50;
  session.snapshot.horizon = 40;
  CExecuteContext context;
  context.stamp = 60;
  context.session = &session;
  const uint32_t current = LoadUnaligned<uint32_t>(zone.get(), offsetof(RollbackZoneHeader, CurrentRound));
  RollbackReader reader;
  for (size_t i = 0; i < kIds; ++i) {
    const uint32_t offset = 4u * LoadUnaligned<uint16_t>(data + 16, 2 * i);
    const int64_t id = MakeRollbackId(i % 2 == 0 ? current : kRound - 1, offset);
    reader.check_value = static_cast<uint16_t>(i);
    const uint8_t* out = nullptr;
    int32_t length = 0;
    int64_t row = 0;
    int64_t saving = 0;
    int64_t older = 0;
    (void)manager.ReadRollBackImage(id, reader, &out, &length, &row);
    (void)manager.GetRollBackDataByID(id, reader, &out, &length, &saving, &older);
    row = 0;
    (void)manager.GetRollBackData(context, id, reader, &out, &length, &row);
    row = 0;
    (void)manager.GetRollBackDataByStep(context, id, reader, &out, &length, &row, 1);
    (void)manager.CheckRollBackTimestamp(id, 0, 55);
  }
  for (uint32_t n : {40u, 4000u, 100u}) {
    (void)manager.InsertRollBackData(context, 1, n, 0, 30, 0, 1, [&](uint8_t* image) {
      std::vector<uint8_t> bytes(n, 0x5A);
      ZoneCopyIn(image, bytes.data(), n);
    });
  }
  manager.Close();
  return 0;
}
