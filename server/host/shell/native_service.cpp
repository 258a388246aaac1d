/*
 * Builds the native listener's settings and owns the listener that runs with them. Part of the
 * settings is obtained by running the MySQL configuration reader on a temporary object, so that
 * values common to both protocols come from one place. Start reduces the listener's result to kOk
 * or kFailed and keeps the object only while it is really listening. The stop calls pass the same
 * pointer to the helpers the MySQL service uses.
 */
#include "server/host/shell/native_service.h"

#include "core/common/result_codes.h"
#include "core/config/config_helper.h"
#include "formats/system_parameter_table.h"
#include "server/host/shell/listener_shutdown.h"
#include "server/protocol/mysql/mysql_settings.h"

namespace trelun {
namespace {

// A parameter that is 0 (no system file yet) keeps the default.
void TakeIfSet(uint32_t value, uint32_t* target) {
  if (value != 0) *target = value;
}

}  // namespace

native::NativeSettings BuildNativeSettings(const ConfigHelper& config, NativeParameterReader read,
                                           uint16_t database_id) {
  native::NativeSettings settings;
  settings.listen_ipv4 = read(kParamListenIp);
  settings.port = static_cast<uint16_t>(read(kParamListenPort));
  settings.trace_connections = read(kParamEfficiencyTrace) != 0;
  // The parameter is in seconds and the setting in milliseconds: 30 becomes 30000, and 0 keeps the
  // default.
  if (const uint32_t seconds = read(kParamTcpTimeout); seconds != 0) settings.send_timeout_ms = seconds * 1000;
  TakeIfSet(read(kParamProcessSize), &settings.body_limit);
  TakeIfSet(read(kParamSqlPlanMaxSize), &settings.statement_body_limit);
  TakeIfSet(read(kParamRecordsetPlanMaxSize), &settings.update_body_limit);
  TakeIfSet(read(kParamWaitTimeout), &settings.wait_timeout_s);
  // Unlike the limits above, a 0 is passed on here and does not keep the default.
  settings.connection_limit = static_cast<int32_t>(read(kParamServiceProcesses));
  // A scratch object that no listener sees. It goes through the same two calls as in
  // BuildMySqlSettings, in the same order, so pre_login_limit comes out equal for both ports.
  mysql::MySqlSettings mysql_settings;
  mysql::ReadMySqlConfig(config, &mysql_settings);
  mysql::ApplyConnectionLimitParameter(settings.connection_limit, &mysql_settings);
  settings.pre_login_limit = mysql_settings.pre_login_limit;  // the one pool size of both ports
  // A missing key reads as 0, and like a negative number it leaves the default bound.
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
  // A start can succeed without listening, as with port 0. Dropping the object then makes port()
  // answer 0.
  if (!listener_->running()) listener_.reset();
  return kOk;
}

void NativeService::StopAccepting() { StopAcceptingOf(listener_); }

bool NativeService::StopWithin(uint32_t wait_ms) { return StopListenerWithin(listener_, wait_ms); }

void NativeService::Stop() { StopListener(listener_); }

}  // namespace trelun
