#include "server/host/native_service.h"

#include "core/common/result_codes.h"
#include "core/config/config_helper.h"
#include "server/host/listener_shutdown.h"
#include "server/protocol/mysql/mysql_settings.h"

namespace trelun {
namespace {

constexpr int32_t kParamConnections = 1;
constexpr int32_t kParamListenAddress = 3;
constexpr int32_t kParamNativePort = 4;
constexpr int32_t kParamSendTimeout = 5;
constexpr int32_t kParamConnectionTrace = 7;
constexpr int32_t kParamProcessBuffer = 14;
constexpr int32_t kParamStatementLimit = 16;
constexpr int32_t kParamRecordsetLimit = 17;
constexpr int32_t kParamWaitTimeout = 51;

// A parameter that is 0 (no system file yet) keeps the default.
void TakeIfSet(uint32_t value, uint32_t* target) {
  if (value != 0) *target = value;
}

}  // namespace

native::NativeSettings BuildNativeSettings(const ConfigHelper& config, NativeParameterReader read,
                                           uint16_t database_id) {
  native::NativeSettings settings;
  settings.listen_ipv4 = read(kParamListenAddress);
  settings.port = static_cast<uint16_t>(read(kParamNativePort));
  settings.trace_connections = read(kParamConnectionTrace) != 0;
  if (const uint32_t seconds = read(kParamSendTimeout); seconds != 0) settings.send_timeout_ms = seconds * 1000;
  TakeIfSet(read(kParamProcessBuffer), &settings.body_limit);
  TakeIfSet(read(kParamStatementLimit), &settings.statement_body_limit);
  TakeIfSet(read(kParamRecordsetLimit), &settings.update_body_limit);
  TakeIfSet(read(kParamWaitTimeout), &settings.wait_timeout_s);
  settings.connection_limit = static_cast<int32_t>(read(kParamConnections));
  mysql::MySqlSettings mysql_settings;
  mysql::ReadMySqlConfig(config, &mysql_settings);
  mysql::ApplyConnectionLimitParameter(settings.connection_limit, &mysql_settings);
  settings.pre_login_limit = mysql_settings.pre_login_limit;  // the one pool size of both ports
  if (const int32_t seconds = config.GetInt("System", "NativeAnonymousSeconds", 0); seconds > 0) {
    settings.anonymous_bound_s = static_cast<uint32_t>(seconds);
  }
  settings.default_database = mysql_settings.default_database;
  settings.database_id = database_id;
  return settings;
}

NativeService::NativeService(AccountStore* store, FailedPasswordGate* gate, CSessionManage* sessions,
                             NativeParameterReader read, native::NativeTransactions* transactions)
    : store_(store), gate_(gate), sessions_(sessions), read_(read), transactions_(transactions) {}

NativeService::~NativeService() { Stop(); }

int32_t NativeService::Start(const native::NativeSettings& settings) {
  listener_ = std::make_unique<native::NativeListener>(settings, store_, gate_, transactions_, sessions_, read_);
  if (listener_->Start() != native::kListenerStarted) {
    listener_.reset();
    return kFailed;
  }
  if (!listener_->running()) listener_.reset();
  return kOk;
}

void NativeService::StopAccepting() { StopAcceptingOf(listener_); }

bool NativeService::StopWithin(uint32_t wait_ms) { return StopListenerWithin(listener_, wait_ms); }

void NativeService::Stop() { StopListener(listener_); }

}  // namespace trelun
