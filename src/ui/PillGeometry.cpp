#include "ui/PillGeometry.h"

namespace murmurly::ui {

PillRect PillGeometry::body(double w, double h) { return {halo, halo, w - 2 * halo, h - 2 * halo}; }

PillRect PillGeometry::cancelControl(const PillRect& b) {
    return {b.x + controlInset, b.y + (b.height - controlSize) / 2, controlSize, controlSize};
}

PillRect PillGeometry::confirmControl(const PillRect& b) {
    return {b.x + b.width - controlInset - controlSize, b.y + (b.height - controlSize) / 2, controlSize, controlSize};
}

PillTarget PillGeometry::hit(double w, double h, double x, double y, bool recording) {
    const PillRect b = body(w, h);
    if (!b.contains(x, y)) return PillTarget::outside;
    if (recording) {
        auto grown = [](PillRect r) {
            return PillRect{r.x - controlSlop, r.y - controlSlop, r.width + 2 * controlSlop, r.height + 2 * controlSlop};
        };
        if (grown(cancelControl(b)).contains(x, y)) return PillTarget::cancel;
        if (grown(confirmControl(b)).contains(x, y)) return PillTarget::confirm;
    }
    return PillTarget::body;
}

}  // namespace murmurly::ui
