#include "tools/config/instance_creation.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#include "client/connection/connect_descriptor.h"
#include "core/common/result_codes.h"
#include "core/config/config_helper.h"
#include "platform/atomic_file.h"
#include "platform/folder_ops.h"
#include "platform/machine_info.h"
#include "tools/config/config_keys.h"
#include "tools/config/creation_journal.h"
#include "tools/config/creation_results.h"
#include "tools/config/data_file_statements.h"
#include "tools/config/instance_files.h"
#include "tools/config/request_checks.h"
#include "tools/config/system_file_builder.h"
#include "tools/config/system_parameters.h"

namespace trelun {
namespace {

constexpr int64_t kMiB = 1048576;

// Everything decided before the first write.
struct Plan {
  CheckedRequest request;
  InstancePaths paths;
  bool config_existed = false;
  std::string old_config;
  std::string new_config;
  std::string system_file;
  uint16_t database_id = 0;
  std::string password;
  bool password_generated = false;
  std::string statements;
};

class Creation {
 public:
  Creation(const CreationEnvironment& environment, CreationEvents& events) : env_(environment), events_(events) {}

  int32_t Prepare(const InstanceRequest& request) {
    if (int32_t rc = CheckRequest(request, events_, &plan_.request); rc != kOk) return rc;
    if (int rc = InstancePathsOf(request.folder, plan_.request.name, &plan_.paths); rc != 0) {
      return Refuse(NoticeKey::kPathNotUsable, request.folder, rc);
    }
    const InstancePaths& paths = plan_.paths;
    size_t room = 0;
    if (!DatabasePathFits(paths.database_path, &room)) {
      return Refuse(NoticeKey::kPathTooLong, paths.database_path, static_cast<int64_t>(room));
    }
    if (platform::PathExists(paths.instance_folder)) return Exists();
    if (int32_t rc = CheckRoom(); rc != kOk) return rc;
    if (int32_t rc = PlanConfiguration(); rc != kOk) return rc;
    if (int32_t rc = PlanFiles(); rc != kOk) return rc;
    const uint64_t memory = env_.physical_memory_bytes ? env_.physical_memory_bytes() : 0;
    if (int32_t rc = ConfirmWarnings(plan_.request, memory, events_); rc != kOk) return rc;
    return PlanSecrets();
  }

  int32_t Carry(CreationOutcome* outcome) {
    events_.Progress(0, CreationStep::kWritingConfiguration);
    if (int32_t rc = WriteConfiguration(); rc != kOk) return rc;
    events_.Progress(2, CreationStep::kCreatingFolders);
    if (int32_t rc = MakeInstanceFolder(); rc != kOk) return rc;
    events_.Progress(4, CreationStep::kWritingSystemFile);
    if (int32_t rc = WriteSystemFile(); rc != kOk) return rc;
    if (int32_t rc = After(CreationStage::kSystemFileWritten); rc != kOk) return rc;
    events_.Progress(80, CreationStep::kWritingInstanceFiles);
    if (int32_t rc = WriteInstanceFiles(); rc != kOk) return rc;
    if (int32_t rc = SyncNewNames(); rc != kOk) return rc;
    events_.Progress(100, CreationStep::kDone);
    outcome->paths = plan_.paths;
    outcome->system_file = plan_.system_file;
    outcome->database_id = plan_.database_id;
    if (plan_.password_generated) outcome->generated_password = plan_.password;
    return kOk;
  }

  void Undo() { journal_.Undo(events_); }

 private:
  int32_t Refuse(NoticeKey key, std::string subject, int64_t number = 0) {
    events_.Notify(CreationNotice{key, std::move(subject), number});
    return kCreateRefused;
  }

  int32_t Exists() {
    events_.Notify(CreationNotice{NoticeKey::kInstanceExists, plan_.request.name, 0});
    return kCreateInstanceExists;
  }

  int32_t Failed(const std::string& path, int error) {
    events_.Notify(CreationNotice{NoticeKey::kWriteFailed, path, error});
    return kCreateSystemFailure;
  }

  int32_t After(CreationStage stage) {
    if (!env_.after_stage) return kOk;
    int rc = env_.after_stage(stage);
    return rc == 0 ? kOk : Failed("", rc);
  }

  // A system file that cannot fit would fill the disk before it fails.
  int32_t CheckRoom() {
    std::filesystem::path at(plan_.paths.instance_folder);
    while (!platform::PathExists(at.string()) && at.has_relative_path()) at = at.parent_path();
    uint64_t free_bytes = 0;
    uint64_t total_bytes = 0;
    if (!platform::ReadDiskSpace(at.string(), &free_bytes, &total_bytes)) return kOk;  // unknown: the write tells
    const auto needed = static_cast<uint64_t>(plan_.request.sizes[kSystemFileRow]) * kMiB;
    if (free_bytes >= needed) return kOk;
    return Refuse(NoticeKey::kNoRoom, at.string(), static_cast<int64_t>(free_bytes / kMiB));
  }

  // The existing configuration: its text is kept for a rewrite and a
  // restore, and it gives the two ports and the system file's name when
  // the request leaves them open.
  int32_t PlanConfiguration() {
    const std::string& path = plan_.paths.config_file;
    int rc = platform::ReadWholeFile(path, &plan_.old_config, kMaxConfigBytes);
    if (rc != 0 && rc != ENOENT) return Refuse(NoticeKey::kConfigUnreadable, path, rc);
    plan_.config_existed = rc == 0;
    ConfigHelper old;
    if (plan_.config_existed && !plan_.old_config.empty() && !old.Load(path)) {
      return Refuse(NoticeKey::kConfigUnreadable, path, 0);
    }
    int32_t& listen_port = plan_.request.listen_port;
    int32_t& mysql_port = plan_.request.mysql_port;
    listen_port = PortOf(listen_port, old, "listenport", kDefaultListenPort);
    mysql_port = PortOf(mysql_port, old, "mysqlport", kDefaultMySqlPort);
    if (listen_port == mysql_port) return Refuse(NoticeKey::kPortsEqual, "", listen_port);
    if (env_.port_in_use && env_.port_in_use(static_cast<uint16_t>(mysql_port))) {
      return Refuse(NoticeKey::kPortTaken, "", mysql_port);
    }
    const std::string file_name = old.GetText("System", "systemfile", kDefaultSystemFileName);
    if (!IsPlainFileName(file_name)) return Refuse(NoticeKey::kFileNameInvalid, file_name);
    plan_.system_file = SystemFilePath(plan_.paths, file_name);

    InstanceKeys keys;
    keys.name = plan_.request.name;
    keys.database_path = plan_.paths.database_path;
    keys.local_ip = plan_.request.local_ip;
    keys.listen_ip = plan_.request.listen_ip;
    keys.listen_port = listen_port;
    keys.mysql_port = mysql_port;
    keys.preset = plan_.request.preset;
    keys.cache_mb = plan_.request.sizes[kCacheRow];
    std::string failed_key;
    if (!WriteInstanceKeys(plan_.old_config, keys, &plan_.new_config, &failed_key)) {
      if (failed_key.empty()) return Refuse(NoticeKey::kConfigUnreadable, path, 0);
      return Refuse(NoticeKey::kConfigCannotHold, failed_key);
    }
    return kOk;
  }

  // The port asked for, else the configuration's (as the 16 bits a port
  // has), else the default.
  static int32_t PortOf(int32_t requested, const ConfigHelper& config, const char* key, int32_t fallback) {
    if (requested != 0) return requested;
    const int32_t configured = config.GetInt("System", key, fallback) & 0xFFFF;
    return configured != 0 ? configured : fallback;
  }

  // Files of the home folder are never overwritten.
  int32_t PlanFiles() {
    const int32_t* sizes = plan_.request.sizes;
    const int32_t data_files[kDataFileKindCount] = {sizes[kMemoryDataRow], sizes[kMemoryIndexRow],
                                                    sizes[kMemoryHashRow], sizes[kTableFileRow],
                                                    sizes[kIndexFileRow]};
    plan_.statements = DataFileStatements(plan_.paths.database_path, data_files);
    std::vector<std::string> new_files = {plan_.paths.statements_file};
    if (!plan_.request.password_given) new_files.push_back(plan_.paths.password_file);
    for (const std::string& file : new_files) {
      if (platform::PathExists(file)) {
        events_.Notify(CreationNotice{NoticeKey::kFileExists, file, 0});
        return kCreateRefused;
      }
    }
    return kOk;
  }

  int32_t PlanSecrets() {
    if (!env_.new_database_id(&plan_.database_id) || plan_.database_id == 0) {
      events_.Notify(CreationNotice{NoticeKey::kRandomSourceFailed, "", errno});
      return kCreateSystemFailure;
    }
    plan_.password = plan_.request.password;
    if (!plan_.request.password_given) {
      if (!GeneratePassword(env_.random_bytes, &plan_.password)) {
        events_.Notify(CreationNotice{NoticeKey::kRandomSourceFailed, "", errno});
        return kCreateSystemFailure;
      }
      plan_.password_generated = true;
    }
    return kOk;
  }

  int32_t WriteConfiguration() {
    const InstancePaths& paths = plan_.paths;
    if (int32_t rc = MakeMissingFolders(paths.home); rc != kOk) return rc;
    if (int rc = platform::ReplaceFileContents(paths.config_file, plan_.new_config); rc != 0) {
      return Failed(paths.config_file, rc);
    }
    if (plan_.config_existed) {
      journal_.ReplacedFile(paths.config_file, plan_.old_config);
    } else {
      journal_.CreatedFile(paths.config_file);
    }
    return After(CreationStage::kConfigurationWritten);
  }

  // The instance folder is new: one that appeared since the check is
  // another creation's, and is left alone.
  int32_t MakeInstanceFolder() {
    if (int32_t rc = MakeMissingFolders(plan_.paths.data_root); rc != kOk) return rc;
    if (int rc = platform::MakeFolder(plan_.paths.instance_folder); rc != 0) {
      return rc == EEXIST ? Exists() : Failed(plan_.paths.instance_folder, rc);
    }
    journal_.CreatedFolder(plan_.paths.instance_folder);
    return After(CreationStage::kFoldersCreated);
  }

  int32_t WriteInstanceFiles() {
    if (plan_.password_generated) {
      if (int32_t rc = WriteFile(plan_.paths.password_file, plan_.password + "\n"); rc != kOk) return rc;
      if (int32_t rc = After(CreationStage::kPasswordFileWritten); rc != kOk) return rc;
    }
    if (int32_t rc = WriteFile(plan_.paths.statements_file, plan_.statements); rc != kOk) return rc;
    if (int32_t rc = After(CreationStage::kStatementsFileWritten); rc != kOk) return rc;
    return WriteConnectDescriptor();
  }

  // Client programs find the new instance by its name in Config/Trelun.ini
  // of the program folder; an entry of that name already there stays.
  int32_t WriteConnectDescriptor() {
    const std::string folder = plan_.paths.home + "/Config";
    const std::string path = folder + "/Trelun.ini";
    std::string text;
    int rc = platform::ReadWholeFile(path, &text, kMaxConfigBytes);
    if (rc != 0 && rc != ENOENT) return Failed(path, rc);
    const std::string& name = plan_.request.name;
    client::DescriptorEntry existing;
    if (rc == 0 && client::ParseConnectDescriptor(text, name, &existing)) return kOk;
    const std::string entry = client::FormatDescriptorEntry(
        name, "127.0.0.1", static_cast<uint16_t>(plan_.request.listen_port), name.substr(0, 31));
    if (rc == ENOENT) {
      if (int32_t made = MakeMissingFolders(folder); made != kOk) return made;
      return WriteFile(path, entry);
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    if (int failed = platform::ReplaceFileContents(path, text + entry); failed != 0) return Failed(path, failed);
    return kOk;
  }

  // The new names themselves must survive a crash before success is told.
  int32_t SyncNewNames() {
    for (const std::string& folder : {plan_.paths.instance_folder, plan_.paths.data_root, plan_.paths.home}) {
      if (int rc = platform::SyncFolder(folder); rc != 0) return Failed(folder, rc);
    }
    return kOk;
  }

  // Creates the missing folders of a path, outermost first.
  int32_t MakeMissingFolders(const std::string& path) {
    std::vector<std::string> missing;
    for (std::filesystem::path at(path); !at.empty() && !platform::PathExists(at.string()); at = at.parent_path()) {
      missing.push_back(at.string());
      if (at == at.parent_path()) break;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
      if (int rc = platform::MakeFolder(*folder); rc != 0) return Failed(*folder, rc);
      journal_.CreatedFolder(*folder);
      const std::string parent = std::filesystem::path(*folder).parent_path().string();
      if (int rc = platform::SyncFolder(parent); rc != 0) return Failed(parent, rc);
    }
    return kOk;
  }

  int32_t WriteSystemFile() {
    ConfigHelper config;
    if (!config.Load(plan_.paths.config_file)) return Failed(plan_.paths.config_file, EIO);
    SystemFileSettings settings;
    const int32_t* sizes = plan_.request.sizes;
    settings.file_size = static_cast<int64_t>(sizes[kSystemFileRow]) * kMiB;
    settings.database_name = plan_.request.name;
    settings.database_path = plan_.paths.database_path;
    settings.database_id = plan_.database_id;
    settings.root_password = plan_.password;
    settings.timestamp = StampOfFileTime(env_.file_time_now());
    settings.created_file_time = env_.file_time_now();
    ParameterInputs inputs;
    inputs.cache_mb = sizes[kCacheRow];
    inputs.log_groups = sizes[kLogGroupsRow];
    inputs.time_zone_hours = env_.time_zone_hours();
    inputs.mysql_port = plan_.request.mysql_port;
    ComputeSystemParameters(config, inputs, settings.parameters);
    std::vector<uint8_t> image;
    if (int32_t rc = BuildSystemFileImage(settings, &image); rc != kOk) {
      events_.Notify(CreationNotice{NoticeKey::kLayoutFailed, "", rc});
      return kCreateLayoutFailed;
    }
    int rc = WriteNewSystemFile(plan_.system_file, image, settings.file_size);
    if (rc != EEXIST) journal_.CreatedFile(plan_.system_file);
    return rc == 0 ? kOk : Failed(plan_.system_file, rc);
  }

  int32_t WriteFile(const std::string& path, std::string_view content) {
    int rc = WriteNewFile(path, content);
    if (rc != EEXIST) journal_.CreatedFile(path);
    return rc == 0 ? kOk : Failed(path, rc);
  }

  static constexpr size_t kMaxConfigBytes = 1 << 20;

  const CreationEnvironment& env_;
  CreationEvents& events_;
  Plan plan_;
  CreationJournal journal_;
};

}  // namespace

int32_t CreateLocalInstance(const InstanceRequest& request, const CreationEnvironment& environment,
                            CreationEvents& events, CreationOutcome* outcome) {
  *outcome = CreationOutcome{};
  Creation creation(environment, events);
  if (int32_t rc = creation.Prepare(request); rc != kOk) return rc;
  int32_t rc = creation.Carry(outcome);
  if (rc != kOk) creation.Undo();
  return rc;
}

}  // namespace trelun
