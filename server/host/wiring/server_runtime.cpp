/*
 * Assembles the server around one system manager. CreateMainSession makes the session whose
 * transaction Attach hands on, so it has to run first for that transaction to be used. Attach
 * builds the parts, creates the manager from them, binds the manager back into them, loads its
 * data and registers the planner and protocol hooks; Detach withdraws the hooks that lead to this
 * run and destroys the manager. manage_ serves the members, while attached_manage serves
 * ReadParameter, which is static and handed out as a plain function pointer.
 */
#include "server/host/wiring/server_runtime.h"

#include "server/system/timestamps/transaction_clock.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "platform/thread.h"
#include "server/system/sessions/session_info.h"
#include "server/system/sessions/session_table.h"
#include "formats/system_parameter_table.h"
#include "platform/clock.h"
#include "server/catalog/schema/databases.h"
#include "server/host/entry/database_use_right.h"
#include "server/host/entry/status_counters.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/protocol/mysql/record_set_bson.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/sql/optimizer/index_file_estimates.h"
#include "server/sql/optimizer/join_block_planner.h"
#include "server/sql/optimizer/access_plan_search.h"
#include "server/sql/optimizer/plan_access.h"
#include "server/sql/optimizer/plan_cost_model.h"
#include "server/sql/tablekinds/register_table_kinds.h"
#include "server/system/sessions/session_create.h"
#include "server/system/sessions/session_hooks.h"

namespace trelun {
namespace {

// Written with release and read with acquire, so a thread that sees the pointer also sees the
// bindings made before it was stored.
std::atomic<CSystemManage*> attached_manage{nullptr};

}  // namespace

// Answers 0 while no manager is attached or its system file is not there yet, so a caller can't
// tell that state from a parameter set to 0.
uint32_t ServerRuntime::ReadParameter(int32_t n) {
  CSystemManage* manage = attached_manage.load(std::memory_order_acquire);
  if (manage == nullptr || manage->system_file() == nullptr) return 0;
  return static_cast<uint32_t>(manage->GetParameterValue(n));
}

ServerRuntime::ServerRuntime() {
  sessions_.SetEndHook(&user_locks_);
  InstallSessionTable(&sessions_);
}

// Detach comes first so that the manager is torn down while the session table is still installed.
ServerRuntime::~ServerRuntime() {
  Detach();
  InstallSessionTable(nullptr);
}

// Two flags are raised because the buffer cache is given only cache_stop_, not the stop_
// structure.
void ServerRuntime::RaiseStopping() {
  stop_.stopping.store(1, std::memory_order_release);
  cache_stop_.store(true, std::memory_order_release);
}

void ServerRuntime::RaiseStopFinal() { stop_.stop_final.store(1, std::memory_order_release); }

int32_t ServerRuntime::CreateMainSession() {
  return CreateSystemSession(sessions_, &ServerRuntime::ReadParameter, kMainSessionId, "MainThread", &main_session_);
}

// Before an attach and after a detach the result is a default SchemaServices with none of the
// members below filled in.
SchemaServices ServerRuntime::schema_services() {
  SchemaServices services;
  if (manage_ == nullptr) return services;
  services.blocks = &manage_->system_blocks();
  services.dictionary = &dictionary_;
  services.files = &schema_files_;
  services.save = &schema_save_;
  services.dictionary_lock = &dictionary_lock_;
  services.default_max_trans = static_cast<uint16_t>(ReadParameter(kParamObjectTransactionMax));
  return services;
}

// Switches first and checks the right afterwards, because the check needs the database number that
// the switch writes into the session. With a session on database 2 asking for database 5, the
// number becomes 5, MayUseDatabase refuses, and number, chosen flag and name all return to the
// saved values of database 2. User id 0 and an empty name skip the check.
int32_t ServerRuntime::UseDatabase(std::string_view name, MySqlLoginPart* session) const {
  const uint8_t before_number = session->database_number;
  const uint8_t before_chosen = session->database_chosen;
  char before[sizeof session->database];
  std::memcpy(before, session->database, sizeof before);
  const int32_t code = trelun::UseDatabase(dictionary_, name, session);
  // A database the account holds no right on stays out of reach: the
  // session keeps the one it had.
  if (code == kOk && session->user_id != 0 && manage_ != nullptr && !name.empty() &&
      !MayUseDatabase(manage_->accounts(), session->user_id, session->database_number, name)) {
    session->database_number = before_number;
    session->database_chosen = before_chosen;
    std::memcpy(session->database, before, sizeof before);
    return kDatabaseAccessDenied;
  }
  // The account store's callers (the login, USE) name an unknown database
  // with their own code; the client sees 1049 either way.
  return code == kUnknownDatabase ? kUnknownDatabaseOnUse : code;
}

int32_t ServerRuntime::Attach(SystemManageSettings settings) {
  SessionTransaction* main = main_session_ != nullptr ? &main_session_->transaction : nullptr;
  // Without a main session upgrade_ stays null, and the data dictionary below is given that null.
  if (main != nullptr) upgrade_ = std::make_unique<TimestampUpgradeTransaction>(stamps_, main);
  data_dictionary_ = std::make_unique<SystemDataDictionary>(dictionary_, file_table_, upgrade_.get());
  data_load_ = std::make_unique<SystemDataLoad>(data_dictionary_.get(), &opener_,
                                                [this] { return stamps_.GetTimestamp(nullptr); });
  system_data_ = std::make_unique<HostSystemData>(*data_load_, stamps_);
  system_thread_.AddPurgeHook([this] { dictionary_.PurgeDeferredFree(false); });
  // Tests manage_ at each run because the hook is added before the manager exists.
  system_thread_.AddPurgeHook([this] {
    if (manage_ != nullptr) manage_->accounts().PurgeRetired(platform::MonotonicMs());
  });
  HostCacheParts cache;
  cache.queues = &queues_;
  cache.sessions = &hooks_;
  cache.session_table = &sessions_;
  cache.read_parameter = &ServerRuntime::ReadParameter;
  cache.stamps = &stamps_;
  cache.stop = &cache_stop_;
  // Captures the transaction pointer by value, so the cache keeps using the main session as it was
  // at attach time, or null if there was none.
  cache.start_session = [main] { return main; };
  cache.tables = &cached_tables_;
  cache.index_files = &opener_.cached_index();
  cache_factory_ = std::make_unique<HostBufferCacheFactory>(std::move(cache));
  rollback_factory_ = std::make_unique<HostRollbackZoneFactory>(&stamps_);

  SystemSeams seams;
  seams.keywords = &keywords_;
  seams.cache = cache_factory_.get();
  seams.rollback = rollback_factory_.get();
  seams.system_data = system_data_.get();
  seams.system_thread = &system_thread_;
  seams.data_files = &opener_;
  seams.sessions = &sessions_;
  seams.timestamps = &stamps_;
  seams.lock_queues = &queues_;
  // The seams carry plain pointers to members of this object, which therefore have to outlive the
  // manager.
  manage_ = CreateSystemManage(std::move(settings), seams);
  if (manage_ == nullptr) return kOutOfMemory;
  // Set as soon as a manager exists, so that after any failing return below Detach still takes the
  // manager down.
  attached_ = true;
  // The parts were made before the manager and could not be given it then; they receive it here,
  // ahead of InitData.
  file_table_.Bind(&manage_->data_files());
  cached_tables_.Bind(manage_, &dictionary_, &stamp_source_,
                      TableLockServices{&stamps_, &hooks_, &SystemTransactionClock(), nullptr});
  opener_.SetCachedTables(&cached_tables_);
  cache_factory_->Bind(manage_);
  opener_.cached_index().Bind(manage_, &index_descriptors_, &cached_tables_,
                              BlockLockServices{&SystemTransactionClock(), &lock_stamps_}, &cached_tables_);
  opener_.cached_index().SetKeyServices(&index_keys_);
  cached_tables_.BindIndexFiles(&opener_.cached_index());
  schema_files_.Bind(manage_, &cached_tables_, &stamp_source_, &object_binder_);
  schema_files_.BindProgress(&progress_);
  schema_save_.Bind(manage_);
  dictionary_.SetIndexFileTable(&schema_files_);
  // Finds the caller's session by its thread id, or answers 0 when the thread has none. The epoch
  // guard spans the lookup and the read of the id, since the session is used through a bare
  // pointer.
  dictionary_.temporary_tables().SetSessionSource([this] {
    EpochGuard epoch;
    const SessionInfo* session = sessions_.FindThreadSession(static_cast<int32_t>(platform::CurrentThreadId()));
    return session != nullptr ? session->id() : 0u;
  });
  rollback_factory_->Bind(manage_);
  // Published before InitData, so ReadParameter already reaches the manager while data loads and
  // starts giving real values once the system file is present.
  attached_manage.store(manage_, std::memory_order_release);

  if (int32_t rc = manage_->InitData(); rc != kOk) return rc;
  ResetStatusCounters();
  if (int32_t rc = RegisterTableKinds(manage_->storage_handlers()); rc != kOk) return rc;
  // Replaced column statistics are retired through the dictionary's
  // deferred-free queue, which needs the optimizer's release function.
  RegisterStatisticsRelease();
  // Access plans estimate index ranges through the tree index files.
  static IndexFileEstimates index_estimates;
  // The registered object is a function-local static, so its address stays valid after a detach
  // and a second attach registers the same one.
  RegisterIndexEstimates(&index_estimates);
  RegisterTableBlockCounts();
  // Query blocks are planned with the indexes their conditions can use.
  static CAccessPlanSearch plan_access;
  RegisterPlanAccess(&plan_access);
  // SELECT ... INTO OUTFILE writes the rows as the text protocol encodes them.
  mysql::RegisterTextResultEncoder(mysql::EncodeTextResult);
  // Bound blocks are planned by the join planner.
  RegisterBlockPlanner(&BuiltInBlockPlanner());
  LoadedAccountStore::Hooks hooks;
  hooks.use_database = [this](std::string_view name, MySqlLoginPart* session) { return UseDatabase(name, session); };
  hooks.password_lifetime_days = [] { return ReadParameter(kParamPasswordLifetime); };
  manage_->accounts().SetHooks(std::move(hooks));
  // Takes its slot count and timeout from the manager, so it is made anew for each attach and
  // dropped in Detach.
  logic_ = std::make_unique<CTransactionLogicTable>(manage_->transaction_logic_slot_count(),
                                                    manage_->transaction_logic_timeout());
  RegisterBuiltInParsers();
  // The last step, reached only when all before it succeeded; Detach clears it even if an attach
  // stopped earlier.
  SetCreateTableDatabases(&database_names_);
  return kOk;
}

void ServerRuntime::Detach() {
  // Makes a repeated call harmless: the destructor calls Detach again, and after the first run
  // this block is skipped.
  if (attached_) {
    SetCreateTableDatabases(nullptr);
    // The dictionary stops pointing at schema_files_ before schema_files_ loses its own manager
    // pointer.
    dictionary_.SetIndexFileTable(nullptr);
    schema_files_.Unbind();
    schema_save_.Bind(nullptr);
    state_.Set(ServiceState::kNotStarted);
    manage_->SetRunning(false);
    (void)manage_->ReleaseData();  // always 0; frees the workload records too
    ResetStatusCounters();
    // Cleared before the manager is destroyed, so later ReadParameter calls answer 0 instead of
    // loading a dead pointer.
    attached_manage.store(nullptr, std::memory_order_release);
    DestroySystemManage();
    manage_ = nullptr;
    attached_ = false;
    // What the sessions of this run left: transaction-logic ids and the
    // named locks go with them.
    logic_.reset();
    data_load_.reset();
    system_data_.reset();
    data_dictionary_.reset();
    // Goes after data_dictionary_, which holds a plain pointer to it, and before the main session
    // below, whose transaction it wraps.
    upgrade_.reset();
  }
  // Outside the attached block because the main session can exist without an attach.
  if (main_session_ != nullptr) UnregisterSession(sessions_, &main_session_);
}

// Null when nothing is attached, when the manager has no cache, or when its cache manager is not a
// HostBufferCache.
CBufferCacheManage* ServerRuntime::buffer_cache() const {
  auto* host = manage_ != nullptr ? dynamic_cast<HostBufferCache*>(manage_->cache_manager()) : nullptr;
  return host != nullptr ? &host->cache() : nullptr;
}

// Follows the same pattern as buffer_cache: callers have to expect null until the manager holds a
// HostRollbackZone.
CRollbackZoneManage* ServerRuntime::rollback_zone() const {
  auto* host = manage_ != nullptr ? dynamic_cast<HostRollbackZone*>(manage_->rollback_zone()) : nullptr;
  return host != nullptr ? &host->zone() : nullptr;
}

}  // namespace trelun
