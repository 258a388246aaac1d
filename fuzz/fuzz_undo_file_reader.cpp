// Reads row images back from the rollback zone's spill file after the
// file's bytes were replaced by the input, as a server reads a file that
// was damaged on disk: the images' heads, tags and lengths come from the
// input, and the file may end early. None may crash or read outside what
// it asked the file for; every read gives the image's bytes or an error.
// Input: 2 bytes, the length the file is cut to (in 64-byte units after the
// directory, 0 keeps it), then bytes written over the spilled images.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/unaligned.h"
#include "formats/rollback_zone.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "platform/file.h"
#include "server/storage/transaction/rollback_zone.h"
#include "server/storage/transaction/undo_directory.h"
#include "server/storage/transaction/zone_bytes.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;

constexpr uint32_t kZoneSize = 16384;
constexpr int64_t kStamp = int64_t{133'000'000'000'000'000} * 32;

struct Setting {
  Setting() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-undo-fuzz-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    header.assign(static_cast<size_t>(kSystemFirstBlockOffset), 0);
    const std::string path = folder + "/";
    std::memcpy(header.data() + offsetof(SystemFileHeader, database_path), path.data(), path.size());
    image = SystemFileImage(header.data(), header.size());
  }
  std::string folder;
  std::vector<uint8_t> header;
  SystemFileImage image;
  CTimestampManage stamps;
};

Setting& Shared() {
  static auto* setting = new Setting();
  return *setting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Setting& setting = Shared();
  auto zone = std::make_unique<uint8_t[]>(kZoneSize);
  std::memset(zone.get(), 0, kZoneSize);
  WriteNewRollbackZoneHeader(zone.get(), kZoneSize);
  CRollbackZoneManage manager(&setting.stamps, &setting.image);
  if (manager.AttachZone(zone.get(), kZoneSize) != 0) return 0;
  // Every image stays needed, so wrapping spills them.
  SessionTransaction session;
  session.snapshot.low = kStamp + 1;
  session.snapshot.high = kStamp + 1;
  CExecuteContext context;
  context.stamp = kStamp + 100;
  context.session = &session;
  std::vector<int64_t> ids;
  int64_t newest = 0;
  const int64_t row = (int64_t{4} << 32) | 1;
  for (int i = 0; i < 40; ++i) {
    const uint32_t n = 300 + 13 * i;
    newest = manager.InsertRollBackData(context, 1, n, 0, i == 0 ? kStamp : kStamp + 50, newest, row,
                                        [&](uint8_t* image) {
                                          std::vector<uint8_t> bytes(n, static_cast<uint8_t>(i));
                                          ZoneCopyIn(image, bytes.data(), n);
                                        });
    if (newest != 0) ids.push_back(newest);
  }
  if (!manager.UndoFileOpen()) return 0;
  {
    platform::File file;
    if (file.Open(manager.undo_path(), platform::FileAccess::kReadWrite) != 0) return 0;
    if (file.WriteAt(kUndoDirectorySize, data + 2, size - 2) != 0) return 0;
    const uint16_t cut = LoadUnaligned<uint16_t>(data, 0);
    if (cut != 0 && file.SetSize(kUndoDirectorySize + 64ull * cut) != 0) return 0;
  }
  RollbackReader reader;
  for (int64_t id : ids) {
    const uint8_t* out = nullptr;
    int32_t length = 0;
    int64_t data_id = 0;
    (void)manager.ReadRollBackImage(id, reader, &out, &length, &data_id);
  }
  const uint8_t* out = nullptr;
  int32_t length = 0;
  int64_t data_id = row;
  (void)manager.GetRollBackData(context, newest, reader, &out, &length, &data_id);
  manager.Close();
  return 0;
}
