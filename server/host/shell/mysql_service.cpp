/*
 * Layers several sources into one set of listener settings, then owns the listener built from
 * them. In BuildMySqlSettings the configuration file comes first and later assignments replace
 * what it set, so the order of the steps decides which source wins. Start keeps the listener only
 * when it came up, which lets a null listener_ stand for "not listening" in the accessors. The
 * stop calls and the destructor all hand that one pointer to the shared shutdown helpers.
 */
#include "server/host/shell/mysql_service.h"

#include <cstddef>

#include "core/common/result_codes.h"
#include "core/config/config_helper.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "formats/layout_field.h"
#include "formats/system_parameter_table.h"
#include "server/host/shell/listener_shutdown.h"
#include "server/host/shell/service_configuration.h"

namespace trelun {
namespace {

// back_log among the MySQL values of the header.
constexpr size_t kBackLogAt = offsetof(SystemFileHeader, mysql_variables) + 4 * 2;
constexpr int32_t kBacklogWithoutHeader = 32;

}  // namespace

mysql::MySqlSettings BuildMySqlSettings(const ConfigHelper& config, HostParameterReader read,
                                        const SystemFileImage* image) {
  mysql::MySqlSettings settings;
  mysql::ReadMySqlConfig(config, &settings);
  // What @@sql_mode reports is what statements apply: the configured mode.
  settings.sql_mode = ReadServiceConfiguration(config).sql_mode;
  settings.port = static_cast<uint16_t>(read(kParamMySqlPort));
  settings.listen_ipv4 = read(kParamListenIp);
  mysql::ApplyConnectionLimitParameter(static_cast<int32_t>(read(kParamServiceProcesses)), &settings);
  // A parameter of 0 leaves the limit that is already in the settings.
  if (const uint32_t largest = read(kParamMaxAllowedPacket); largest != 0) settings.max_allowed_packet = largest;
  mysql::ApplyTimeoutParameters(read(kParamConnectTimeout), read(kParamWaitTimeout), &settings.bounds);
  // The fallback goes in first and only a positive header value replaces it: 128 is taken, while 0
  // or -1 leaves 32.
  settings.backlog = kBacklogWithoutHeader;
  if (image != nullptr && image->valid()) {
    const int32_t backlog = LoadUnaligned<int32_t>(image->header(), kBackLogAt);
    if (backlog > 0) settings.backlog = backlog;
    // The stored switch is negative: 0 means host names are resolved.
    settings.resolve_host_names =
        LAYOUT_LOAD(image->header(), SystemFileHeader, no_name_resolve) == 0;
  }
  return settings;
}

// Member order matters: catalog_ is declared before dispatcher_, which receives its address, and
// listener_ comes last, so it is destroyed before both.
MySqlService::MySqlService(AccountStore* store, const CDictionaryManage& dictionary, mysql::StatementEngine* engine,
                           CSessionManage* sessions, HostParameterReader read)
    : store_(store), sessions_(sessions), read_(read), catalog_(dictionary), dispatcher_(engine, &catalog_) {}

MySqlService::~MySqlService() { Stop(); }

int32_t MySqlService::Start(const mysql::MySqlSettings& settings) {
  // kOk does not imply running(): with port 0 no listener object exists, and callers must check
  // listener() for null.
  if (settings.port == 0) return kOk;
  listener_ = std::make_unique<mysql::MySqlListener>(settings, store_, &dispatcher_);
  // The session table is set before Start, so it is in place when the first client connects.
  listener_->UseSessionTable(sessions_, read_);
  if (int32_t rc = listener_->Start(); rc != kOk) {
    listener_.reset();
    return rc;
  }
  return kOk;
}

void MySqlService::StopAccepting() { StopAcceptingOf(listener_); }

bool MySqlService::StopWithin(uint32_t wait_ms) { return StopListenerWithin(listener_, wait_ms); }

void MySqlService::Stop() { StopListener(listener_); }

}  // namespace trelun
