#pragma once
// Everything the server runs on below its service manager, made in order
// and wired together: the stop flags, the session table with its hooks, the
// lock queues, the timestamp manager, the dictionary, the user-level and
// transaction-logic locks, and the system manager with the seams the attach
// runs (keyword table, block cache, rollback zone, system data load, data
// files, system thread). The main thread's session is the first session.
#include <atomic>
#include <cstdint>
#include <memory>

#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/system_data_dictionary.h"
#include "server/catalog/load/timestamp_upgrade.h"
#include "server/catalog/schema/create_table.h"
#include "server/host/wiring/buffer_cache_seam.h"
#include "server/host/wiring/catalog_object_binder.h"
#include "server/host/wiring/host_index_keys.h"
#include "server/host/wiring/host_schema_files.h"
#include "server/host/wiring/keyword_table_seam.h"
#include "server/host/wiring/memory_file_opener.h"
#include "server/host/wiring/rollback_zone_seam.h"
#include "server/host/shell/session_state.h"
#include "server/host/wiring/system_data_seam.h"
#include "server/host/wiring/system_thread_seam.h"
#include "server/host/transactions/waiting_stamp_release.h"
#include "server/sql/ddl_parser/create_statement.h"
#include "server/system/registry/handler_selection.h"
#include "server/system/sessions/server_progress.h"
#include "server/system/sessions/session_table.h"
#include "server/system/sessions/timestamp_lock_stamps.h"
#include "server/system/sessions/transaction_logic.h"
#include "server/system/sessions/user_locks.h"
#include "server/system/system_manage.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/timestamps/transaction_clock.h"

namespace trelun {

inline constexpr uint32_t kMainSessionId = 1;

class ServerRuntime {
 public:
  ServerRuntime();
  ~ServerRuntime();
  ServerRuntime(const ServerRuntime&) = delete;
  ServerRuntime& operator=(const ServerRuntime&) = delete;

  // The main thread's session (kind 2, "MainThread"), bound to the calling
  // thread: 0 or the session table's failure.
  [[nodiscard]] int32_t CreateMainSession();
  // Makes the system manager and attaches to the persistence service
  // (CSystemManage::InitData, which loads the system data and starts the
  // system thread); then the table-kind handlers, the account store's
  // questions and the parsers' database lookups. 0 or the failing step's
  // code; what was made stays until Detach.
  [[nodiscard]] int32_t Attach(SystemManageSettings settings);
  // Lets go of everything Attach made (the system manager's teardown sets
  // the restart byte 0), then of the main session.
  void Detach();

  // The stop flags of every wait in the server.
  const ServiceStopFlags& stop_flags() const { return stop_; }
  void RaiseStopping();
  void RaiseStopFinal();

  CSystemManage* manage() const { return manage_; }
  CSessionManage& sessions() { return sessions_; }
  ISessionHooks& session_hooks() { return hooks_; }
  CLockQueueManage& lock_queues() { return queues_; }
  CTimestampManage& stamps() { return stamps_; }
  // What lets a row wait's stamp go while its statement holds nothing.
  IWaitingStamp& waiting_stamp() { return waiting_stamp_; }
  // The index locks and waits of the cached indexes' key operations and scans.
  HostIndexKeys& index_keys() { return index_keys_; }
  // The long operation in progress (a key build).
  ServerProgress& progress() { return progress_; }
  CDictionaryManage& dictionary() { return dictionary_; }
  CUserLockTable& user_locks() { return user_locks_; }
  CTransactionLogicTable* transaction_logic() { return logic_.get(); }
  HostSystemThread& system_thread() { return system_thread_; }
  ServiceStateByte& service_state() { return state_; }
  SessionInfo* main_session() const { return main_session_; }

  // System parameter n of the attached system file; 0 while none is
  // attached (without the log line an unattached read writes).
  static uint32_t ReadParameter(int32_t n);

  // What schema management works with while attached: the system blocks,
  // the dictionary, the data and index files, the forced save, the
  // dictionary lock pair and the tables' default transaction slots
  // (parameter 34, read now).
  SchemaServices schema_services();
  // Binds a key made outside a statement (at the start) to its file.
  IndexFileTable& index_files() { return schema_files_; }

  // New change stamps, for the file layer's stores.
  IStampSource& stamp_source() { return stamp_source_; }

  // The buffer cache and the rollback zone while attached; else null.
  CBufferCacheManage* buffer_cache() const;
  CRollbackZoneManage* rollback_zone() const;

  // Where a transaction's changed blocks go at its end.
  IModifiedBlockRelease& modified_blocks() { return cached_tables_; }
  // The open cached table files.
  HostCachedTableParts& cached_tables() { return cached_tables_; }
  // USE: makes the database `name` the session's current one (0, or why
  // not: unknown, no right).
  [[nodiscard]] int32_t UseSessionDatabase(std::string_view name, MySqlLoginPart* session) const {
    return UseDatabase(name, session);
  }

 private:
  class TimestampSource final : public IStampSource {
   public:
    explicit TimestampSource(CTimestampManage& stamps) : stamps_(stamps) {}
    int64_t NewStamp() override { return stamps_.GetTimestamp(nullptr); }

   private:
    CTimestampManage& stamps_;
  };

  [[nodiscard]] int32_t UseDatabase(std::string_view name, MySqlLoginPart* session) const;

  ServiceStopFlags stop_;
  std::atomic<bool> cache_stop_{false};
  CSessionManage sessions_;
  HostSessionHooks hooks_{sessions_, stop_};
  CLockQueueManage queues_{nullptr, &hooks_};
  CTimestampManage stamps_{nullptr, &hooks_};
  TimestampLockStamps lock_stamps_{stamps_};
  WaitingStampRelease waiting_stamp_{stamps_};
  HostIndexKeys index_keys_{
      HostIndexKeyParts{&stamps_, LockWaitServices{&queues_, &sessions_, &stop_}, [this] { return rollback_zone(); },
                        [this](int32_t id) { return dictionary_.FindIndexByID(id); }}};
  ServerProgress progress_;
  CUserLockTable user_locks_;
  std::unique_ptr<CTransactionLogicTable> logic_;
  CDictionaryManage dictionary_;
  DictionaryDatabaseNames database_names_{dictionary_};
  DictionaryIndexDescriptors index_descriptors_{dictionary_};
  ServiceStateByte state_;
  SessionInfo* main_session_ = nullptr;
  std::unique_ptr<TimestampUpgradeTransaction> upgrade_;

  // The attach's seams.
  CoreKeywordTable keywords_;
  TimestampSource stamp_source_{stamps_};
  CatalogObjectBinder object_binder_{dictionary_,
                                     TableLockServices{&stamps_, &hooks_, &SystemTransactionClock(), nullptr}};
  MemoryFileOpener opener_{MemoryFileServices{&stamp_source_, &object_binder_, nullptr}};
  RegistryFileTable file_table_;
  HostCachedTableParts cached_tables_;
  HostSchemaFiles schema_files_;
  HostSystemFileSave schema_save_;
  LockPair dictionary_lock_;
  std::unique_ptr<SystemDataDictionary> data_dictionary_;
  std::unique_ptr<SystemDataLoad> data_load_;
  std::unique_ptr<HostSystemData> system_data_;
  HostSystemThread system_thread_{sessions_, &ServerRuntime::ReadParameter};
  std::unique_ptr<HostBufferCacheFactory> cache_factory_;
  std::unique_ptr<HostRollbackZoneFactory> rollback_factory_;
  CSystemManage* manage_ = nullptr;
  bool attached_ = false;
};

}  // namespace trelun
