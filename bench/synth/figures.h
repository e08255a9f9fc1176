#pragma once

// Medians, 99th percentiles and maxima of timed samples.

#include <algorithm>
#include <vector>

namespace varnel_bench {

struct Figures {
    double median = 0, p99 = 0, max = 0;
};

inline Figures summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 99 / 100], values.back()};
}

} // namespace varnel_bench
