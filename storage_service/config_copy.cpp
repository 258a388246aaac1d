/*
 * Moves settings between the service's configuration keys and the fields of a system-file header
 * image. Both load functions work through HeaderCopy, which reads a key with a fallback and turns
 * header writes into no-ops when there is no valid image, so the service's own settings are still
 * filled in. A load reads keys, bounds some of them, stores them in the image and ends with
 * Finish, which stamps the header once for the whole batch. SaveSystemFileToConfig runs mostly the
 * other way, and its two flags pick the keys for which the configuration wins over the header.
 */
#include "storage_service/config_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/memory/unaligned.h"
#include "core/messages/log_entries.h"
#include "core/text/ipv4_text.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_stamp.h"
#include "formats/system_parameter_table.h"
#include "storage_service/storage_config.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kLogName = "LoadConfigToSystemFile";
constexpr int32_t kMegabyte = 1024 * 1024;
// Passed as the fallback of a key, so a missing key comes back as 77 and the header field stays as
// it is. A key that really holds 77 is treated as missing too.
constexpr int32_t kKeepStoredValue = 77;  // "TableNamesLower", "Trelun_Develop_Mode": leave the header alone

// The MySQL values beside the parameters, by their index in mysql_variables.
enum MySqlValue : size_t {
  kAutoIncrementStep = 0,
  kAutoIncrementOffset = 1,
  kBackLog = 2,
  kInteractiveTimeout = 11,
  kNetReadTimeout = 12,
  kNetWriteTimeout = 13,
  kNetRetryCount = 14,
};
// Each value takes four bytes, so index 11 lies at 15582 + 4 * 11 = 15626. The asserts below pin
// the on-disk positions: a change to the header struct that shifts them stops the build instead of
// misplacing values.
constexpr size_t MySqlValueOffset(MySqlValue value) { return offsetof(SystemFileHeader, mysql_variables) + 4 * value; }
static_assert(MySqlValueOffset(kAutoIncrementStep) == 15582);
static_assert(MySqlValueOffset(kAutoIncrementOffset) == 15586);
static_assert(MySqlValueOffset(kBackLog) == 15590);
static_assert(MySqlValueOffset(kInteractiveTimeout) == 15626);
static_assert(MySqlValueOffset(kNetReadTimeout) == 15630);
static_assert(MySqlValueOffset(kNetWriteTimeout) == 15634);
static_assert(MySqlValueOffset(kNetRetryCount) == 15638);

// A cap on the text itself, checked beside the width of the field. SetText applies both, so the
// tighter of the two decides.
constexpr size_t kArchivePathLimit = 510;

// Clamps of the copy, shared by the full copy and the installation subset.
int32_t ClampUndoAreaSize(int32_t mb) { return mb < 8 ? 32 : (mb >= 4096 ? 4000 : mb); }
// Zero and negative sizes both become 0, a value kept apart from small sizes: 1 to 31 are raised
// to 64, and 32 or more is taken as given.
int32_t ClampBufferCacheSize(int32_t mb) { return mb <= 0 ? 0 : (mb < 32 ? 64 : mb); }
int32_t ClampLruPercent(int32_t percent) { return std::clamp(percent, 2, 98); }

// Reads keys and writes header fields of one copy.
class HeaderCopy {
 public:
  HeaderCopy(StorageThreadContext* context, const SystemFileImage& header) : context_(context), header_(header) {}

  bool has_header() const { return header_.valid(); }
  // A key is looked up in "System" unless the caller names another section. The same key can exist
  // in both, as "clusternode" does, so the section argument matters.
  int32_t Int(const char* key, int32_t fallback, const char* section = "System") const {
    return GetStorageConfigInt(section, key, fallback, context_);
  }
  std::string Text(const char* key, const char* fallback, const char* section = "System") const {
    return GetStorageConfigText(section, key, fallback, context_);
  }

  // Gives 0 without a header, which callers cannot tell from a stored 0.
  int32_t Parameter(int32_t n) const {
    int32_t value = 0;
    if (has_header()) (void)ReadSystemParameter(header_, n, &value);  // n is a parameter number: cannot fail
    return value;
  }
  void SetParameter(int32_t n, int32_t value) {
    // The stamp handed over is the header's present last_change, so a batch of writes carries one
    // and the same stamp.
    if (has_header()) (void)WriteSystemParameter(header_, n, value, Stamp());  // as above
  }
  void SetMySqlValue(MySqlValue which, int32_t value) {
    // Offsets such as 15582 are not multiples of four, hence the unaligned store. This path takes
    // no stamp, so it relies on Finish at the end of the copy.
    if (has_header()) StoreUnaligned<int32_t>(header_.header(), MySqlValueOffset(which), value);
  }
  void SetHeaderInt(size_t offset, int32_t value) {
    if (has_header()) StoreUnaligned<int32_t>(header_.header(), offset, value);
  }
  // A text into its field; false (logged) when it does not fit.
  bool SetText(const char* key, char* field, size_t width, const std::string& text, size_t limit) {
    // Having no header counts as success, so a caller reading only service settings is not stopped
    // by a text it has nowhere to put.
    if (!has_header()) return true;
    // The limit is tested first, so a text over it does not reach the field and the old content
    // stays.
    if (text.size() > limit || WriteTextField(field, width, text) != kOk) {
      Trace(kLogName, kLogValueSettingTooLong, key, text.size(), std::min(limit, width - 1));
      return false;
    }
    return true;
  }
  // Gives a pointer straight into the image without testing it, so callers check has_header() or
  // header.valid() beforehand. Writes through it bypass the stamp, as the MySQL values do.
  SystemFileHeader* fields() const { return reinterpret_cast<SystemFileHeader*>(header_.header()); }
  void Finish() {
    if (has_header()) StampHeaderChange(header_, Stamp());
  }

 private:
  // Reads the header without a check of its own; the callers in this class test has_header()
  // first.
  int64_t Stamp() const { return LAYOUT_LOAD(header_.header(), SystemFileHeader, last_change); }

  StorageThreadContext* context_;
  SystemFileImage header_;
};

uint32_t AddressOrZero(const std::string& text) {
  uint32_t address = 0;
  return ParseIpv4(text, &address) ? address : 0;
}

bool IsOn(const std::string& text) {
  // Setting bit 0x20 folds the two letters to lower case, so "ON", "On" and "on" all count.
  // Everything else, such as "true", "yes" or an empty text, is off.
  return text == "1" || (text.size() == 2 && (text[0] | 0x20) == 'o' && (text[1] | 0x20) == 'n');
}

// The archive destination, shared by the start copy and a reload.
bool CopyArchivePath(HeaderCopy& copy) {
  if (!copy.has_header()) return true;
  return copy.SetText("archivedespath", copy.fields()->archive_path, sizeof copy.fields()->archive_path,
                      copy.Text("archivedespath", ""), kArchivePathLimit);
}

}  // namespace

int32_t LoadConfigToSystemFile(StorageThreadContext* context, const SystemFileImage& header,
                               StorageModuleSettings* settings) {
  HeaderCopy copy(context, header);
  settings->cluster_node = copy.Int("clusternode", 0, "Config");
  // The first write into the header, so a name that does not fit ends the copy before any
  // parameter has changed. The has_header() test must come first, because the arguments already
  // use fields().
  if (copy.has_header() && !copy.SetText("databasename", copy.fields()->database_name,
                                         sizeof copy.fields()->database_name, copy.Text("databasename", "Trelun"),
                                         sizeof copy.fields()->database_name - 1)) {
    return kBadArgument;
  }
  copy.SetParameter(kParamServiceProcesses, copy.Int("processes", 512));
  copy.SetParameter(kParamListenIp, static_cast<int32_t>(AddressOrZero(copy.Text("listenip", "0.0.0.0"))));
  settings->cluster_local_address = AddressOrZero(copy.Text("clusterlocalip", ""));
  const uint32_t vip = AddressOrZero(copy.Text("clustervip", "0.0.0.0", "Config"));
  copy.SetParameter(kParamVirtualIp, vip == 0x7F000001 ? 0 : static_cast<int32_t>(vip));
  const int32_t listen_port = copy.Int("listenport", 8000);
  copy.SetParameter(kParamListenPort, listen_port);
  // Without its own key the virtual port follows the listen port: "listenport" 9000 alone sets
  // both to 9000.
  copy.SetParameter(kParamVirtualPort, copy.Int("clustervipport", listen_port, "Config"));
  copy.SetParameter(kParamMySqlPort, copy.Int("mysqlport", 3306));
  settings->auto_start_service = copy.Int("AutoStartService", 1);
  copy.SetParameter(kParamDebugDumpFile, copy.Int("DebugDumpFile", 0));
  copy.SetParameter(kParamCaseSensitive, copy.Int("charcomparenocase", 0));
  copy.SetParameter(kParamAutocommit, copy.Int("autocommit", 1));
  copy.SetMySqlValue(kAutoIncrementStep, copy.Int("autoincrementstep", 1));
  copy.SetMySqlValue(kAutoIncrementOffset, copy.Int("autoincrementoffset", 1));
  copy.SetParameter(kParamWaitTimeout, copy.Int("waittimeout", 28800));
  copy.SetParameter(kParamMaxAllowedPacket, copy.Int("max_allowed_packet", 0x2000000));
  copy.SetParameter(kParamNativeJson, copy.Int("support_native_json", 0));
  copy.SetHeaderInt(offsetof(SystemFileHeader, no_name_resolve), copy.Int("skip_name_resolve", 1));
  copy.SetParameter(kParamEventScheduler, IsOn(copy.Text("event_scheduler", "")) ? 1 : 0);
  copy.SetMySqlValue(kNetReadTimeout, copy.Int("net_read_timeout", 300));
  copy.SetMySqlValue(kNetRetryCount, copy.Int("net_retry_count", 100));
  copy.SetMySqlValue(kNetWriteTimeout, copy.Int("net_write_timeout", 60));
  copy.SetMySqlValue(kInteractiveTimeout, copy.Int("interactive_timeout", 28800));
  copy.SetParameter(kParamLockWaitTimeout, copy.Int("innodb_lock_wait_timeout", 180));
  // Here values do go to the nearest bound: 0 becomes 32 and 5000 becomes 1020.
  copy.SetParameter(kParamObjectTransactionMax, std::clamp(copy.Int("MaxTransaction", 1000), 32, 1020));
  settings->lru_percent = ClampLruPercent(copy.Int("LRUPercent", 80));
  settings->file_cache = copy.Int("FileCache", 1);
  copy.SetParameter(kParamUndoSize, ClampUndoAreaSize(copy.Int("undoareasize", 256)));
  const int32_t private_area = copy.Int("processprivatearea", 2);
  // The key is in megabytes and the parameter in bytes: 4 is stored as 4194304. The range test
  // comes before the multiplication, so the largest product, 128 * 1048576 = 134217728, fits in an
  // int32_t.
  copy.SetParameter(kParamProcessSize, (private_area < 1 || private_area > 128 ? 2 : private_area) * kMegabyte);
  copy.SetParameter(kParamPersistenceIntervals, copy.Int("persistenceintervals", 3));
  copy.SetParameter(kParamBufferCacheSize, ClampBufferCacheSize(copy.Int("buffercachesize", 1024)));
  copy.SetParameter(kParamArchiveType, copy.Int("archivetype", 0));
  // By now the parameters above are in the image, but Finish has not run; the caller learns of the
  // failure from the return value alone.
  if (!CopyArchivePath(copy)) return kBadArgument;
  if (const int32_t lower = copy.Int("TableNamesLower", kKeepStoredValue); lower != kKeepStoredValue) {
    copy.SetHeaderInt(offsetof(SystemFileHeader, negated_lower_case_table_names), lower);
  }
  // The stored value is the fallback and must be read before it is overwritten. With 45 stored and
  // no key the result is 45, with a key of 60 it is 60, and with 0 stored and no key it is 30.
  const int32_t stored_retention = copy.Parameter(kParamUndoRetention);
  copy.SetParameter(kParamUndoRetention, copy.Int("undo_retention", stored_retention != 0 ? stored_retention : 30));
  copy.SetParameter(kParamEfficiencyTrace, copy.Int("EfficiencyTrace", 0));
  if (copy.has_header()) copy.fields()->read_use_buffer = static_cast<uint8_t>(copy.Int("ReadUseBuffer", 0));
  copy.SetMySqlValue(kBackLog, copy.Int("back_log", 256));
  copy.SetParameter(kParamPgaMaxSize, copy.Int("pgamaxsize", 0));
  if (const int32_t mode = copy.Int("Trelun_Develop_Mode", kKeepStoredValue); mode != kKeepStoredValue) {
    copy.SetParameter(kParamDevelopMode, mode);
  }
  settings->write_block_log = copy.Int("writeblocklog", 0);
  settings->force_flush_log = copy.Int("forceflushlog", 1);
  settings->cluster = copy.Int("cluster", 0);
  settings->system_cluster_node = copy.Int("clusternode", 0);
  // Must follow the last header write, since several setters above change the header without
  // passing a stamp.
  copy.Finish();
  return kOk;
}

int32_t LoadInstallConfigToSystemFile(StorageThreadContext* context, const SystemFileImage& header,
                                      StorageModuleSettings* settings) {
  HeaderCopy copy(context, header);
  settings->lru_percent = ClampLruPercent(copy.Int("LRUPercent", 80));
  settings->file_cache = copy.Int("FileCache", 1);
  // Set to 0 outright; the "listenip" key is not consulted on this path.
  copy.SetParameter(kParamListenIp, 0);
  copy.SetParameter(kParamBufferCacheSize,
                    ClampBufferCacheSize(copy.Int("buffercachesize", copy.Parameter(kParamBufferCacheSize))));
  copy.SetParameter(kParamUndoSize, ClampUndoAreaSize(copy.Int("undoareasize", copy.Parameter(kParamUndoSize))));
  if (copy.has_header()) copy.fields()->read_use_buffer = static_cast<uint8_t>(copy.Int("ReadUseBuffer", 0));
  const int32_t listen_port = copy.Int("listenport", 8000);
  copy.SetParameter(kParamListenPort, listen_port);
  copy.SetParameter(kParamVirtualPort, copy.Int("clustervipport", listen_port, "Config"));
  copy.SetParameter(kParamMySqlPort, copy.Int("mysqlport", 3306));
  copy.SetParameter(kParamArchiveType, copy.Int("archivetype", 0));
  // Placed before the cluster keys are cleared, so a path that does not fit returns with the
  // configuration file not yet written.
  if (!CopyArchivePath(copy)) return kBadArgument;
  for (const char* key : {"clusterlocalip", "clusterhostip", "clusterhostport"}) {
    // The outcome of these writes is not taken into account: the function still returns kOk after
    // a key that could not be stored.
    SetStorageConfigOrLog("Config", key, "", context);
  }
  SetStorageConfigOrLog("Config", "clusternode", "0", context);
  copy.Finish();
  return kOk;
}

void SaveSystemFileToConfig(StorageThreadContext* context, const SystemFileImage& header,
                            StorageModuleSettings* settings, bool from_restore, bool at_stop,
                            const std::string& system_file_path) {
  // Without the magic the bytes are not a system file's header, and copying them out would
  // overwrite good settings with meaningless values.
  if (!header.valid() || std::memcmp(header.header(), kSystemFileMagic, sizeof kSystemFileMagic) != 0) return;
  HeaderCopy copy(context, header);
  PublishHeaderFlag(header.header(), HeaderFlag::kLoading, 0);
  auto write = [&](const char* key, const std::string& value) {
    SetStorageConfigOrLog("System", key, value.c_str(), context);
  };
  auto write_int = [&](const char* key, int32_t value) { write(key, std::to_string(value)); };
  const size_t slash = system_file_path.rfind('/');
  // Drops the folder, so "/data/db/main.dat" is written as "main.dat"; a path without a slash is
  // written whole.
  write("systemfile", slash == std::string::npos ? system_file_path : system_file_path.substr(slash + 1));
  write("databasename", std::string(ReadTextField(copy.fields()->database_name)));
  write("databasepath", std::string(ReadDatabasePath(header)));
  // Parameters whose header value is written unchanged. Anything that needs a conversion stays out
  // of this table and is handled on its own below.
  const std::pair<const char*, int32_t> parameters[] = {
      {"processes", kParamServiceProcesses},           {"listenport", kParamListenPort},
      {"DebugDumpFile", kParamDebugDumpFile},   {"charcomparenocase", kParamCaseSensitive},
      {"undoareasize", kParamUndoSize},     {"persistenceintervals", kParamPersistenceIntervals},
      {"buffercachesize", kParamBufferCacheSize}, {"max_allowed_packet", kParamMaxAllowedPacket},
      {"autocommit", kParamAutocommit},
  };
  for (auto [key, n] : parameters) write_int(key, copy.Parameter(n));
  // Undoes the multiplication of the load: 4194304 bytes are written back as 4.
  write_int("processprivatearea", copy.Parameter(kParamProcessSize) / kMegabyte);
  write_int("autoincrementstep", LoadUnaligned<int32_t>(header.header(), MySqlValueOffset(kAutoIncrementStep)));
  write_int("autoincrementoffset", LoadUnaligned<int32_t>(header.header(), MySqlValueOffset(kAutoIncrementOffset)));
  write_int("waittimeout", copy.Parameter(kParamWaitTimeout));
  write_int("support_native_json", copy.Parameter(kParamNativeJson));
  write_int("pgamaxsize", copy.Parameter(kParamPgaMaxSize));
  // This choice decides the direction. At stop the header's listen address goes to the file;
  // otherwise the file's address goes into the header and two service settings are read again.
  if (at_stop) {
    write("listenip", Ipv4Text(static_cast<uint32_t>(copy.Parameter(kParamListenIp))));
  } else {
    uint32_t listen = 0;
    const std::string text = copy.Text("listenip", "0.0.0.0");
    if (!ParseIpv4(text, &listen)) {
      // Bad text is logged and the save goes on; it does not return early.
      Trace(kLogName, kLogValueSettingListenipNoIPv4Address, text.c_str());
    }
    copy.SetParameter(kParamListenIp, static_cast<int32_t>(listen));
    settings->cluster_local_address = AddressOrZero(copy.Text("clusterlocalip", "", "Config"));
    settings->file_cache = copy.Int("FileCache", 1);
  }
  // Tested apart from at_stop, so the archive settings follow from_restore whatever the listen
  // address did.
  if (!from_restore) {
    write_int("archivetype", copy.Parameter(kParamArchiveType));
    write("archivedespath", std::string(ReadTextField(copy.fields()->archive_path)));
  } else {
    copy.SetParameter(kParamArchiveType, copy.Int("archivetype", 0));
    (void)CopyArchivePath(copy);  // a path too long is logged there; the header keeps its own
    // Writes the mode back only where the file already holds the key, so a reload does not add it.
    // The header value is reduced to a switch: 5 is written as "1".
    if (copy.Int("Trelun_Develop_Mode", kKeepStoredValue) != kKeepStoredValue) {
      write("Trelun_Develop_Mode", copy.Parameter(kParamDevelopMode) != 0 ? "1" : "0");
    }
  }
  copy.Finish();
}

}  // namespace trelun::storage_service
