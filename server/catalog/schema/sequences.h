#pragma once
// Sequences: CREATE and DROP SEQUENCE, and the values NEXTVAL hands out.
//
// A sequence's record keeps the last value reserved, so that a start after
// a crash continues beyond every value handed out. NEXTVAL reserves a
// window of `cache` values with one durable write of the record (the forced
// system-file save) and hands the window out from memory, without a lock;
// only the call that opens a window takes the dictionary lock.
#include <cstdint>
#include <string_view>

#include "core/parse/sequence_value_words.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

struct SequenceDefinition;
struct SequenceInfo;

// kOk; kSequenceAlreadyExists; kBadArgument for an empty or too long name,
// an increment of 0, or a start outside [minimum, maximum]; kNullArgument
// without a current database; the allocation's or the save's failure.
[[nodiscard]] int32_t CreateSequence(const SchemaServices& services, const SchemaCall& call,
                                     const SequenceDefinition& definition);

// kOk; a missing name is noted (kSequenceDoesNotExist as the call's note)
// unless IF EXISTS; the save's failure. `database` empty: the statement's current database.
[[nodiscard]] int32_t DropSequence(const SchemaServices& services, const SchemaCall& call, const char* name,
                                   const char* database, bool if_exists);

// Drops every sequence of `database` (DROP DATABASE, under the dictionary
// lock it holds): kOk or the first failure (those dropped before it stay
// dropped).
[[nodiscard]] int32_t DropSequencesOfDatabase(const SchemaServices& services, const SchemaCall& call,
                                              uint8_t database);

// The next value of a sequence of `database`: kOk with `value`;
// kSequenceDoesNotExist; kSequenceAtMaximum once it passed its last value
// without CYCLE; kLockWaitTimeout when a window is due and the dictionary
// lock is not had in time; the durable write's failure (no value handed
// out). `stamp` is the change stamp a window's write carries; `session`
// holds the dictionary lock then (may be null).
[[nodiscard]] int32_t NextSequenceValue(const SchemaServices& services, CoreSessionContext* session,
                                        uint8_t database, std::string_view name, int64_t stamp, int64_t& value);

// The sequence of `database` named `name` (any case), or null; the caller
// holds an EpochGuard while it uses it.
SequenceInfo* FindSequence(const CDictionaryManage& dictionary, uint8_t database, std::string_view name);

}  // namespace trelun
