#include "server/catalog/schema/rebuild_index.h"

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/build_read_gate.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/bound_index.h"
#include "server/catalog/schema/schema_files.h"
#include "server/catalog/schema/schema_records.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

constexpr uint8_t kLastHashKeyType = 6;
constexpr uint8_t kFirstTreeKeyType = 11;
constexpr uint8_t kLastTreeKeyType = 20;
constexpr uint8_t kSuffixTextKeyType = 25;
constexpr uint8_t kTextColumnsKeyType = 28;

// The key kinds a build fills: hash keys, B-tree keys, the suffix text key.
bool IsRebuiltKeyType(uint8_t type) {
  return (type >= 1 && type <= kLastHashKeyType) || (type >= kFirstTreeKeyType && type <= kLastTreeKeyType) ||
         type == kSuffixTextKeyType || type == kTextColumnsKeyType;
}

// The id the second entry goes under, taken from the system file's
// counter; given back when no statement took one since.
class SpareId {
 public:
  explicit SpareId(const SystemFileImage& image)
      : image_(image), before_(Counter()), id_(TakeObjectId(image, 0)), after_(Counter()) {}
  SpareId(const SpareId&) = delete;
  SpareId& operator=(const SpareId&) = delete;
  ~SpareId() {
    if (Counter() == after_) LAYOUT_STORE(image_.header(), SystemFileHeader, next_object_id, before_);
  }
  int32_t id() const { return id_; }

 private:
  int32_t Counter() const { return LAYOUT_LOAD(image_.header(), SystemFileHeader, next_object_id); }

  const SystemFileImage& image_;
  int32_t before_;
  int32_t id_;
  int32_t after_;
};

}  // namespace

int32_t RebuildIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& definition) {
  BoundIndexScope bound(services, call, definition);
  if (bound.result() != kOk) return bound.result();
  ObjectInfo& table = bound.table();
  IndexInfo& index = bound.index();
  if (!IsRebuiltKeyType(index.m_nIndexType)) return kInvalidIndexType;
  const SystemFileImage* image = services.blocks->image();
  if (image == nullptr) return kNullArgument;
  const SpareId spare(*image);
  // The build reads rows only: other schema statements go on, and plain
  // reads of the table, through the key too, pass meanwhile.
  bound.LeaveDictionary();
  IndexBuildCall build;
  build.exec = call.exec;
  build.stamp = call.stamp;
  build.unique = index.m_nIndexKind == kKeyPrimary || index.m_nIndexKind == kKeyUnique;
  build.primary = index.m_nIndexKind == kKeyPrimary;
  int32_t rc = kOk;
  {
    const ReadsThroughScope reads(table);
    rc = services.files->BuildSpareIndex(table, index, spare.id(), build);
  }
  if (rc != kOk) return rc;
  // No read is inside the key now, and none starts while the object lock
  // is held: the old tree can go.
  rc = services.files->TakeOverIndex(index.m_nFileNo, index.m_nIndexID, spare.id());
  if (rc != kOk) {
    (void)services.files->DropIndex(index.m_nFileNo, spare.id(), TransactionOf(call));
    return rc;
  }
  // The save writes the key's blocks and its file's directory first.
  return services.save != nullptr ? services.save->SaveSystemFile() : kOk;
}

}  // namespace trelun
