#pragma once
// The system data load: at start and after a recovery, every in-memory copy
// of system data is thrown away and rebuilt from the attached system file,
// in this order: the block map, the data-file entries, the dictionary, the
// accounts, the privileges, the grants; then every data file is opened and
// the dictionary checks itself against them. A failure ends the load with
// its code and the start does not go on.
#include <cstdint>
#include <functional>

#include "formats/system_file_image.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/data_file_registry.h"
#include "server/system/system_blocks.h"
#include "server/system/system_seams.h"

namespace trelun {

// What the load fills: the system manager's parts.
struct SystemDataParts {
  SystemBlocks& blocks;
  DataFileRegistry& files;
  LoadedAccountStore& accounts;
};

class SystemDataLoad final : public SystemDataSeam {
 public:
  // `dictionary` and `data_files` may be null (then skipped); `new_stamp`
  // gives the stamp of a change the load itself makes.
  SystemDataLoad(DictionarySeam* dictionary, DataFileSeam* data_files, std::function<int64_t()> new_stamp);

  [[nodiscard]] int32_t Load(const SystemFileImage& image, const SystemDataParts& parts);
  void Release(const SystemDataParts& parts);

  [[nodiscard]] int32_t LoadSystemData(CSystemManage& manage) override;
  void ReleaseSystemData(CSystemManage& manage) override;
  DatabaseInfo* FindDatabase(const char* name, uint8_t* number) override;

 private:
  template <typename LoadBlock>
  int32_t WalkKind(const SystemFileImage& image, OBJECTID kind, SystemBlocks& blocks, LoadBlock&& load);
  int32_t LoadPrivileges(const SystemFileImage& image, const SystemDataParts& parts);
  int32_t OpenDataFiles(const SystemFileImage& image, const SystemDataParts& parts);
  int32_t UpdateFileSize(const SystemFileImage& image, uint8_t file_number, int64_t size);
  int64_t Stamp();

  DictionarySeam* dictionary_;
  DataFileSeam* data_files_;
  std::function<int64_t()> new_stamp_;
  int64_t stamp_ = 0;
};

}  // namespace trelun
