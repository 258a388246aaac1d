#pragma once
// CSystemManage: the server's one system manager. It owns the attachment to
// what the persistence service (TrelunStorage) shares: the trace ring, the
// system file, the redo ring, the status block and the named events; and
// with it the parameters, the trace-ring writer and the redo writer that
// every layer reaches through it.
//
// The attach (InitData) only opens: every object belongs to the persistence
// service, which creates it. Each try first checks that the status block
// names a running TrelunStorage; a dead run's objects count as absent and
// are never written. While the system-file header is not attached the
// manager answers "not attached" to every reader (system_file() is null).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/collation/char_compare.h"
#include "core/document/base_bson.h"
#include "core/locks/lock_pair.h"
#include "formats/flashback_exchange.h"
#include "formats/log_ring_view.h"
#include "formats/status_block_view.h"
#include "formats/system_file_image.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/data_file_registry.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/send_storage_command.h"
#include "server/system/statement_statistics.h"
#include "server/system/redo_writer.h"
#include "server/system/registry/storage_handler_registry.h"
#include "server/system/system_blocks.h"
#include "server/system/system_data_load.h"
#include "server/system/system_seams.h"
#include "server/system/system_thread_workload.h"
#include "server/system/system_settings.h"
#include "server/system/trace_ring_writer.h"

namespace trelun {

// The manager's lock pairs, each with one role.
enum class SystemLock : int {
  kAttach = 0,          // the attach and system-file block allocation
  kSequence,            // SequenceLock
  kFileTable,           // one file command or full flush at a time
  kObject,              // ObjectLock
  kCatalogue,           // CatalogueLock: accounts and grants
  kTraceRing,           // the trace-ring writer
  kRedoRing,            // the redo writer
  kStatistics,          // StatisticsLock
  kTransactionLogic,    // transaction-logic locks
  kSpare9,
  kSpare10,
  kWorkload,            // workload records
  kCommandSlot,         // the status block's command slot
  kNamedLocks,          // user-level named locks
  kColumnStatistics,    // column statistics
  kCount,
};

// Size of one transaction-logic lock slot.
inline constexpr size_t kTransactionLogicSlotSize = 120;
// Parameter 51 (idle-session wait time-out) when the header holds 0.
inline constexpr int32_t kDefaultWaitTimeout = 28800;
// The longest a suspend waits for the open transactions to end.
inline constexpr uint32_t kSuspendStopLimitS = 3600;

struct SessionInfo;

class CSystemManage final : public TraceLevelSource {
 public:
  explicit CSystemManage(SystemManageSettings settings = {}, SystemSeams seams = {});
  ~CSystemManage() override;
  CSystemManage(const CSystemManage&) = delete;
  CSystemManage& operator=(const CSystemManage&) = delete;

  // The start-up attach; 0 or the result of the failing step (22 trace
  // ring, 23 a named event, 5 a shared object or a dead persistence service,
  // 6 a view or parameter 35, 3 memory, or a seam's code). What was opened
  // before a failure stays until ReleaseData.
  [[nodiscard]] int32_t InitData();
  // The teardown: stops what the attach started and unmaps everything.
  int32_t ReleaseData();

  // Lets go of the system file (and what was loaded from it) before the
  // persistence service replaces the data; the rings, events, status block
  // and the system thread stay. After a full flush (the hold byte set) every
  // transaction is first waited out, `session` holding the starts back
  // meanwhile (at most kSuspendStopLimitS). Every session forgets its
  // current database. 0; the stop's failure with the running flag restored;
  // kNullArgument when a stop is needed and no session is given.
  [[nodiscard]] int32_t SuspendSystemFile(SessionInfo* session);
  // Attaches the replaced system file again and reloads the system data;
  // its waits are bounded as the attach's. The sessions that name a current
  // database are given it again from the new dictionary. 0, or the failing
  // step's code.
  [[nodiscard]] int32_t RecoverResource();
  // Gives back the global transaction lock that `session` holds after a
  // stop of every transaction, and ends its stop.
  void ResumeTransactions(SessionInfo* session);

  // Set once the server's role is set up; clear during a suspend and the
  // teardown.
  bool running() const { return running_.load(std::memory_order_acquire); }
  void SetRunning(bool running) { running_.store(running, std::memory_order_release); }

  // ---- Attached state (lock-free readers) ----
  // The system file's image, null while not attached.
  const SystemFileImage* system_file() const { return attached_file_.load(std::memory_order_acquire); }
  formats::StatusBlockView status_block() const { return status_; }
  // The events of the head-copy exchange with the persistence service.
  formats::FlashbackEvents flashback_events() { return {&flashback_event_, &flashback_end_event_}; }
  formats::LogRingView trace_ring() const { return trace_view_; }
  formats::LogRingView redo_ring() const { return redo_view_; }
  uint16_t database_id() const { return database_id_; }
  bool stopping() const { return stopping_.load(std::memory_order_acquire); }
  // File time at which the attach began (the base of the uptime).
  uint64_t server_start_time() const { return start_time_; }

  // ---- Parameters ----
  int32_t GetParameterValue(int32_t n) const;
  // kOk, kSystemParametersUnavailable or kInvalidSystemParameterName.
  [[nodiscard]] int32_t SetParameterValue(int64_t stamp, int32_t n, int32_t value);
  bool TraceLevel(int32_t* level) const override;

  // ---- Writers ----
  // 1 when the entry went to the ring (or, being too large, to the file),
  // 0 when it went to the file because the ring stayed full; without a
  // ring it goes to the file and gives 1.
  int32_t WriteTraceToMemory(const char* name, uint32_t thread_id, int32_t level, MessageCode code,
                             const char* text);
  // `end`, when given, receives the record's end count for WaitRedoDurable.
  [[nodiscard]] int32_t WriteRedoControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                         uint16_t value12, uint64_t* end = nullptr);
  // A span bounds the redo of the record's transaction (RedoWriter::WriteLog).
  [[nodiscard]] int32_t WriteLog(CBaseBson& document, uint64_t* end = nullptr, RedoSpan* span = nullptr);
  // The count at the end of the last redo byte put into the ring, as
  // RedoSpan::start counts (0 without a ring).
  uint64_t RedoWrittenEnd() const { return redo_writer_ ? redo_writer_->written_end() : 0; }
  // Whether the persistence service's redo reader waits for its next group
  // to become free: until it is, it takes nothing from the ring and no
  // commit becomes durable.
  bool RedoWaitsForGroup() const;
  // Asks the persistence service to seal the open redo log group, so that
  // the log goes on in the next one (FLUSH LOGS). kOk, or
  // kRedoRingNotAttached.
  [[nodiscard]] int32_t RequestRedoLogSwitch() const;

  // ---- What the attach made ----
  BufferCacheManager* cache_manager() const { return cache_.get(); }
  RollbackZoneManager* rollback_zone() const { return rollback_.get(); }
  int32_t transaction_logic_slot_count() const { return logic_slot_count_; }
  int64_t transaction_logic_timeout() const { return logic_timeout_; }
  int32_t event_scheduler() const { return event_scheduler_; }
  LockPair& lock(SystemLock which) { return locks_[static_cast<int>(which)]; }

  // ---- The system file's records and what the load made of them ----
  SystemBlocks& system_blocks() { return blocks_; }
  DataFileRegistry& data_files() { return data_files_; }
  LoadedAccountStore& accounts() { return accounts_; }
  SystemDataParts system_data_parts() { return {blocks_, data_files_, accounts_}; }
  // Space for a record of `kind` (SystemBlocks::GetSystemFreeBlock).
  [[nodiscard]] int32_t GetSystemFreeBlock(int64_t stamp, OBJECTID kind, int32_t bytes, SystemBlockRef* block) {
    return blocks_.GetSystemFreeBlock(stamp, kind, bytes, block);
  }
  [[nodiscard]] int32_t ConvertDataID2Offset(DataID id, int32_t* offset, uint8_t** block) const {
    return blocks_.ConvertDataID2Offset(id, offset, block);
  }

  // The file commands of ALTER SYSTEM.
  DataFileCommands& file_commands() { return file_commands_; }
  // The session table and the timestamp manager, null until registered.
  CSessionManage* session_table() const { return seams_.sessions; }
  CTimestampManage* timestamps() const { return seams_.timestamps; }
  // A job through the status block's command slot.
  [[nodiscard]] int32_t SendStorageCommand(const StorageCommandRequest& request) {
    return ::trelun::SendStorageCommand(status_, lock(SystemLock::kCommandSlot), request);
  }

  // ---- Storage upkeep (system_thread_maintenance.cpp) ----
  // Saves everything and flushes the block files, then sets the hold
  // byte: 0, 4 without a system file, kStorageCommandTimedOut when the
  // persistence service did not answer within the bound. Holds the
  // file-table lock pair throughout, so no file command runs meanwhile.
  [[nodiscard]] int32_t FlushAllToDisk();
  // The save a DDL statement answers after (it writes no redo): every
  // changed cached block and header chain written and the block files
  // synced (storage command 3), then the system file saved (command 2),
  // each wait bounded. 0, 4 without a system file, or the failing step's
  // code (kStorageCommandTimedOut when the persistence service did not
  // answer). Holds the file-table lock pair like FlushAllToDisk.
  [[nodiscard]] int32_t SaveForStatement();
  // Asks the redo drain to flush and waits until the persistence service's
  // durable count reaches `end` (a record's end count): 0 once it does;
  // kRedoRecordAbandoned when a reset of the ring discarded the record;
  // kServiceNotRunning without a ring or status block, when the drain flag
  // reads 0 or the persistence service is gone; kServiceWaitTimedOut after
  // bound_ms; kSystemShutDown when stopping.
  [[nodiscard]] int32_t WaitRedoDurable(uint64_t end, uint32_t bound_ms);
  // WaitRedoDurable for everything written to the ring so far, within the
  // flush bound.
  [[nodiscard]] int32_t WaitRedoFlushed();
  // The workload record of the minute of the midpoint: 1 when written (or
  // there is no buffer), 0 when the minute already has its record. The two
  // counts are taken (zeroed).
  int32_t WorkloadStatistics(int64_t start, int64_t end, int64_t total_time, int32_t minimum, int32_t maximum,
                             int32_t& retrievals, int32_t& modifications);
  const WorkloadRecord* workload() const { return workload_.get(); }
  // The workload records copied under their lock into `out`
  // (kWorkloadMinutes of them); false while none was ever written.
  bool CopyWorkload(WorkloadRecord* out);
  // A finished statement into the slow-statement list, when its run time
  // reaches system parameter 10 (read from the attached header; nothing is
  // recorded while none is attached). 0 always.
  int32_t RecordStatementStatistics(const StatementTiming& statement);
  StatementStatisticsList& statement_statistics() { return statement_statistics_; }
  // Frees the workload records (the teardown; the next run starts a new
  // history).
  void ReleaseWorkload();
  // Deletes backup `number` under every archive destination: 0, 1 when it
  // could not be deleted from the first, 4 when not attached.
  int32_t RemoveBackupFile(int64_t number);
  // Deletes the archive logs numbered 1 to number - 1 (all with 0): 0, or 4.
  int32_t RemoveArchiveLogs(int64_t number);

  // ---- Table-kind handlers ----
  // The registry the storage layer registers its handlers into at start-up.
  StorageHandlerRegistry& storage_handlers() { return storage_handlers_; }
  // The handler of a table kind (0 read as 2); null while the persistence
  // service loads files (except for the system kind), before the registry
  // is made, or when none is registered.
  IVirtualMemObject* GetStorageManager(uint8_t kind) const;

  // The one text collation, compiled into the program (it cannot be
  // missing); kept by the manager for the text-comparison code.
  const CCharCompare& LoadPinyinCollation();

 private:
  bool StorageAlive();
  // Sleeps ms between the attach's tries: true when a stop request ended
  // the pause (logged), so that the attach gives up.
  bool PauseOrStop(uint32_t ms);
  [[nodiscard]] int32_t OpenTraceRing();
  [[nodiscard]] int32_t OpenSystemFile();
  [[nodiscard]] int32_t WaitForLoad();
  [[nodiscard]] int32_t OpenEvents();
  [[nodiscard]] int32_t OpenRedoRing();
  [[nodiscard]] int32_t ApplyParameters();
  [[nodiscard]] int32_t AttachStatusBlock();
  [[nodiscard]] int32_t StartCache();
  [[nodiscard]] int32_t StartRuntime();
  [[nodiscard]] int32_t LoadRuntime(MessageCode load_failure);
  [[nodiscard]] int32_t StopTransactions(SessionInfo* session);
  void CloseSharedObjects();

  SystemManageSettings settings_;
  SystemSeams seams_;
  LockPair locks_[static_cast<int>(SystemLock::kCount)];

  platform::SharedMemory status_memory_;
  formats::StatusBlockView status_;
  platform::SharedMemory trace_memory_;
  formats::LogRingView trace_view_;
  platform::NamedEvent trace_event_;
  std::optional<TraceRingWriter> trace_writer_;
  platform::SharedMemory system_memory_;
  SystemFileImage image_;
  std::atomic<const SystemFileImage*> attached_file_{nullptr};
  platform::SharedMemory redo_memory_;
  formats::LogRingView redo_view_;
  std::optional<RedoWriter> redo_writer_;
  platform::NamedEvent storage_event_;
  platform::NamedEvent flashback_event_;
  platform::NamedEvent flashback_end_event_;
  platform::NamedEvent redo_data_event_;
  platform::NamedEvent redo_room_event_;

  uint64_t start_time_ = 0;
  uint16_t database_id_ = 0;
  int32_t logic_slot_count_ = 100;
  int64_t logic_timeout_ = 600000000;  // 60 s in 100-ns units
  std::unique_ptr<uint8_t[]> logic_slots_;
  int32_t event_scheduler_ = 0;
  std::unique_ptr<BufferCacheManager> cache_;
  std::unique_ptr<RollbackZoneManager> rollback_;
  bool keywords_built_ = false;
  bool data_loaded_ = false;
  bool thread_started_ = false;
  const CCharCompare* collation_ = nullptr;
  StorageHandlerRegistry storage_handlers_;
  SystemBlocks blocks_{locks_[static_cast<int>(SystemLock::kAttach)]};
  DataFileRegistry data_files_;
  LoadedAccountStore accounts_;
  class ClockedStoragePort final : public StorageCommandPort {
   public:
    ClockedStoragePort(platform::NamedEvent& event, const SystemManageSettings& settings,
                       const formats::StatusBlockView& status)
        : event_(event), settings_(settings), status_(status) {}
    void Signal() override { event_.Set(); }
    uint64_t NowMs() override;
    void Sleep(uint32_t ms) override;
    // An injected sleep stands in for the wake as for every timed wait.
    void AwaitAnswer(uint8_t* header, uint32_t ms) override;
    // The attach's liveness check on the status block; true while no
    // status block is attached.
    bool StorageRunning() override;
    // Sleeps until the durable count differs from `seen`, at most `ms`;
    // true when it differs. A publish that stays below `storage_end`, the
    // count the waiter needs, may let it sleep on.
    bool AwaitRedoDurableChange(const formats::StatusBlockView& status, uint64_t seen, uint64_t storage_end,
                                uint32_t ms);

   private:
    platform::NamedEvent& event_;
    const SystemManageSettings& settings_;
    const formats::StatusBlockView& status_;
  };
  ClockedStoragePort storage_port_{storage_event_, settings_, status_};
  std::unique_ptr<WorkloadRecord[]> workload_;
  StatementStatisticsList statement_statistics_{locks_[static_cast<int>(SystemLock::kStatistics)]};
  std::vector<uint8_t> suspended_header_;
  const WorkloadRecord* newest_workload_ = nullptr;
  int64_t total_contentions_ = 0;
  // The file commands and FlushAllToDisk share the file-table lock pair.
  DataFileCommands file_commands_{
      blocks_, data_files_, locks_[static_cast<int>(SystemLock::kFileTable)], storage_port_,
      {settings_.instance_folder, seams_.data_files}};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
};

// The process's system manager, made on first use (from the main thread at
// start-up, so without a lock); null when it cannot be made.
CSystemManage* GetSystemManage();
// Makes the process's system manager with the seams the process shell
// registers; null when one exists already or it cannot be made.
CSystemManage* CreateSystemManage(SystemManageSettings settings, SystemSeams seams);
// Destroys it (the process shell, at its end).
void DestroySystemManage();

}  // namespace trelun
