#include "server/system/accounts/host_specificity.h"

#include <bit>
#include <tuple>

#include "server/system/accounts/host_match.h"

namespace trelun {
namespace {

enum class HostTier : uint8_t { kPlain = 0, kNetmask = 1, kWildcard = 2, kAny = 3 };

struct HostRank {
  HostTier tier;
  // Within the tier, larger is more specific: the mask's bits or the
  // pattern's length.
  uint32_t weight;
};

bool HasWildcard(std::string_view pattern) {
  return pattern.find_first_of("%*?") != std::string_view::npos;
}

HostRank RankOf(std::string_view pattern) {
  if (pattern.empty() || pattern == "%") return {HostTier::kAny, 0};
  uint32_t address = 0;
  uint32_t mask = 0;
  if (ReadNetmaskPattern(pattern, &address, &mask) && mask != 0) {
    return {HostTier::kNetmask, static_cast<uint32_t>(std::popcount(mask))};
  }
  if (HasWildcard(pattern)) return {HostTier::kWildcard, static_cast<uint32_t>(pattern.size())};
  return {HostTier::kPlain, 0};
}

}  // namespace

bool MoreSpecificHost(std::string_view a, std::string_view b) {
  const HostRank ra = RankOf(a);
  const HostRank rb = RankOf(b);
  // A lower tier wins; within a tier the larger weight.
  return std::make_tuple(ra.tier, ~ra.weight) < std::make_tuple(rb.tier, ~rb.weight);
}

}  // namespace trelun
