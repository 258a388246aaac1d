#pragma once
// The two dictionary entries of one foreign-key record: the referencing
// table's and the mirrored one the referenced table keeps. The load and
// the DDL that writes a record make them alike.
#include <cstdint>

#include "formats/system_data_id.h"
#include "server/catalog/load/foreign_key_record.h"

namespace trelun {

struct ForeignKeyInfo;
struct ObjectInfo;

// Zeroed and filled from the record (calloc'd, freed with free); null when
// memory runs out.
ForeignKeyInfo* NewOwnerEntry(const StoredForeignKeyRecord& record, DataID data_id);
ForeignKeyInfo* NewMirroredEntry(const StoredForeignKeyRecord& record, DataID data_id, const ObjectInfo& owner);

// Puts an entry at the head of a list, published whole.
void LinkForeignKey(ForeignKeyInfo*& list, ForeignKeyInfo* entry);

// Puts a fresh entry made of `record` in the place of the owner's entry
// of that record; the old one goes to `retire` once unlinked. false when
// memory runs out (the old entry stays).
bool ReplaceOwnerEntry(ObjectInfo& owner, const StoredForeignKeyRecord& record, DataID data_id,
                       void (*retire)(void* context, ForeignKeyInfo* old), void* context);

}  // namespace trelun
