/*
 * Publishes one process-wide estimates pointer, null until registered; release and acquire
 * ordering lets readers see the object's earlier initialisation.
 */
#include "server/sql/optimizer/index_estimates.h"

#include <atomic>

namespace trelun {
namespace {

std::atomic<IIndexEstimates*> g_estimates{nullptr};

}  // namespace

void RegisterIndexEstimates(IIndexEstimates* estimates) { g_estimates.store(estimates, std::memory_order_release); }

IIndexEstimates* RegisteredIndexEstimates() { return g_estimates.load(std::memory_order_acquire); }

}  // namespace trelun
