#pragma once
// Tearing down an object descriptor, and the release functions of the
// parts that the layers above the dictionary lay out (view records,
// statistics, checks, foreign keys, storage handlers): those layers
// register them at start-up. A part whose release is not registered is
// kept rather than freed the wrong way.
#include "core/sync/epoch_reclaimer.h"

namespace trelun {

struct ObjectInfo;

struct DescriptorReleases {
  RetireFunction view = nullptr;           // ViewDefinition
  RetireFunction statistics = nullptr;     // TableStatistics
  RetireFunction checks = nullptr;         // the whole m_pChecks list
  RetireFunction foreign_key = nullptr;    // one ForeignKeyInfo node
  RetireFunction object_manage = nullptr;  // a storage handler
};

void SetDescriptorReleases(const DescriptorReleases& releases);
const DescriptorReleases& GetDescriptorReleases();

// Releases what the descriptor owns (column entries and schema,
// transaction slots, storage handler, view record, foreign-key and check
// lists, statistics, then its lock pairs and column-name map); not its
// index list, trigger list or companion, and not its own memory. Works on
// a half-built descriptor.
void DestroyObjectInfo(ObjectInfo* object);

// DestroyObjectInfo, then the descriptor's memory: the release function of
// the queue of dropped objects.
void ReleaseObjectDescriptor(void* object);
// The same for an index descriptor (its recycle map included).
void ReleaseIndexDescriptor(void* index);

}  // namespace trelun
