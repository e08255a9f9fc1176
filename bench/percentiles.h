#pragma once

#include <algorithm>
#include <vector>

// The median, the 99th percentile and the largest of a benchmark's samples.
struct Percentiles {
    double median = 0, p99 = 0, max = 0;
};

inline Percentiles PercentilesOf(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}
