#include "sim/seeded_noise.h"

#include <cmath>
#include <numbers>

namespace kaldra::sim {

namespace {

// SplitMix64's finaliser: every input bit reaches every output bit, so
// neighbouring moments give unrelated samples.
std::uint64_t mixed(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15u;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    return value ^ (value >> 31);
}

// The top 53 bits as a double in (0, 1]: never 0, so its logarithm is finite.
double unitInterval(std::uint64_t bits) {
    return static_cast<double>((bits >> 11) + 1) * 0x1.0p-53;
}

}  // namespace

double SeededNoise::at(std::int64_t moment) const {
    const std::uint64_t first = mixed(seed_ ^ mixed(static_cast<std::uint64_t>(moment)));
    const std::uint64_t second = mixed(first);
    // Box-Muller: two uniform samples make one standard normal one.
    const double radius = std::sqrt(-2.0 * std::log(unitInterval(first)));
    const double angle = 2.0 * std::numbers::pi * unitInterval(second);
    return sigma_ * radius * std::cos(angle);
}

}  // namespace kaldra::sim
