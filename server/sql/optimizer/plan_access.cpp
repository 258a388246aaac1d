/*
 * Holds the process's access search in an atomic pointer; its release store pairs with the acquire
 * load of readers.
 */
#include "server/sql/optimizer/plan_access.h"

#include <atomic>

namespace trelun {
namespace {

std::atomic<IPlanAccess*> g_access{nullptr};

}  // namespace

void RegisterPlanAccess(IPlanAccess* access) { g_access.store(access, std::memory_order_release); }
IPlanAccess* RegisteredPlanAccess() { return g_access.load(std::memory_order_acquire); }

}  // namespace trelun
