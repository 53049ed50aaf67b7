#include "ui/ListeningRing.h"

#include <cmath>

namespace murmurly::ui {

namespace {
double unit(double v) {
    if (!std::isfinite(v) || v <= 0) return 0;
    return v > 1 ? 1 : v;
}
}  // namespace

double ListeningRing::envelope(double previous, double target) {
    const double t = unit(target);
    const double p = unit(previous);
    const double factor = t > p ? attack : release;
    return unit(p + factor * (t - p));
}

double ListeningRing::inset(double level) { return minInset + (maxInset - minInset) * unit(level); }

}  // namespace murmurly::ui
