/*
 * Answers DROP TRIGGER by looking the name up under the dictionary lock, without changing the
 * dictionary.
 */
#include "server/catalog/schema/triggers.h"

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/dictionary_lock.h"

namespace trelun {

namespace {

// MySQL's number of a trigger name that names none.
constexpr uint16_t kTriggerDoesNotExistNumber = 1360;

}  // namespace

int32_t DropTrigger(const SchemaServices& services, const SchemaCall& call, const char* name, const char* database,
                    bool if_exists) {
  if (services.dictionary == nullptr || name == nullptr) return kNullArgument;
  // A database given in the statement makes the current one unnecessary, so kNoDatabaseSelected is
  // left to unqualified names.
  const bool qualified = database != nullptr && database[0] != '\0';
  if (!qualified && call.current_database == kNoDatabase) return kNoDatabaseSelected;
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  // Tested before if_exists, so IF EXISTS does not turn a trigger that was found into a success.
  if (services.dictionary->FindTrigger(call.current_database, name, qualified ? database : nullptr) != nullptr) {
    return kUnderDevelopment;
  }
  if (!if_exists) return kTriggerNotFound;
  // Reached only with IF EXISTS: the missing name becomes a note and the statement succeeds.
  RaiseCondition(ConditionLevel::kNote, kTriggerDoesNotExistNumber, "Trigger does not exist");
  return kOk;
}

}  // namespace trelun
