#pragma once
// Sizes of the pill and where its clicks land. Points, with the origin at the panel's top left.

namespace murmurly::ui {

struct PillRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
};

enum class PillTarget { outside, body, confirm, cancel };

struct PillGeometry {
    static constexpr double halo = 12;
    static constexpr double idleWidth = 54, idleHeight = 22;
    static constexpr double activeWidth = 154, activeHeight = 40;
    static constexpr double controlSize = 26;
    static constexpr double controlInset = 7;  // from the body's ends
    static constexpr double controlSlop = 4;   // clicks this close still count

    // The panel for a body of the given size: the body plus the halo on every side.
    static double panelWidth(bool active) { return (active ? activeWidth : idleWidth) + 2 * halo; }
    static double panelHeight(bool active) { return (active ? activeHeight : idleHeight) + 2 * halo; }

    static PillRect body(double panelWidth, double panelHeight);
    static PillRect cancelControl(const PillRect& body);   // left, ✗
    static PillRect confirmControl(const PillRect& body);  // right, ✓
    // Where a click at (x, y) lands; the controls exist only while recording.
    static PillTarget hit(double panelWidth, double panelHeight, double x, double y, bool recording);
};

}  // namespace murmurly::ui
