#pragma once
// Gaussian noise that is a pure function of a seed and a moment: the same
// seed gives the same sample at the same moment, whichever thread asks and
// however often. Instruments read repeatably from run to run, a reading can
// be asked for again (a line still going out on the wire), and two servers
// on two threads share nothing that changes.

#include <cstdint>

namespace kaldra::sim {

class SeededNoise {
public:
    SeededNoise(std::uint64_t seed, double sigma) : seed_(seed), sigma_(sigma) {}

    // The sample at a moment (any whole number: microseconds on a clock).
    double at(std::int64_t moment) const;

private:
    std::uint64_t seed_;
    double sigma_;
};

}  // namespace kaldra::sim
