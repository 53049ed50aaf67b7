// The arithmetic of the pill, the HUD and the popup: ring smoothing, click targets and sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/Hud.h"
#include "ui/ListeningRing.h"
#include "ui/PillGeometry.h"
#include "ui/TranscriptPopup.h"

namespace murmurly::ui {
namespace {

TEST(ListeningRingTest, RisesFastFallsSlowlyAndStaysWithinZeroAndOne) {
    EXPECT_DOUBLE_EQ(ListeningRing::envelope(0, 1), 0.5);        // attack
    EXPECT_DOUBLE_EQ(ListeningRing::envelope(1, 0), 0.88);       // release
    EXPECT_DOUBLE_EQ(ListeningRing::envelope(0.2, 3), 0.6);      // target clamped to 1
    EXPECT_DOUBLE_EQ(ListeningRing::envelope(0.5, -2), 0.44);    // not positive is 0
    EXPECT_DOUBLE_EQ(ListeningRing::envelope(0.5, std::nan("")), 0.44);
    EXPECT_DOUBLE_EQ(ListeningRing::envelope(std::numeric_limits<double>::infinity(), 1), 1 * 0.5);
    EXPECT_DOUBLE_EQ(ListeningRing::inset(0), ListeningRing::minInset);
    EXPECT_DOUBLE_EQ(ListeningRing::inset(1), ListeningRing::maxInset);
}

TEST(PillGeometryTest, ControlsTakeClicksWithinFourPointsAndTheHaloTakesNone) {
    const double w = PillGeometry::panelWidth(true), h = PillGeometry::panelHeight(true);
    EXPECT_EQ(w, 178);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(PillGeometry::panelWidth(false), 78);
    EXPECT_EQ(PillGeometry::panelHeight(false), 46);
    // The ✗ control: body x 12..166, control 19..45, vertical 19..45.
    struct Case {
        double x, y;
        bool recording;
        PillTarget target;
    };
    for (const Case& c : {
             Case{32, 32, true, PillTarget::cancel},
             Case{15.5, 32, true, PillTarget::cancel},    // 3.5 points left of the ✗
             Case{32, 48.5, true, PillTarget::cancel},    // 3.5 points below it
             Case{14.5, 32, true, PillTarget::body},      // 4.5 points left: the body
             Case{146, 32, true, PillTarget::confirm},
             Case{89, 32, true, PillTarget::body},
             Case{32, 32, false, PillTarget::body},       // no controls unless recording
             Case{5, 32, true, PillTarget::outside},      // the transparent halo
             Case{89, 60, true, PillTarget::outside},
         }) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(PillGeometry::hit(w, h, c.x, c.y, c.recording), c.target);
    }
}

TEST(FloatingSizesTest, TheHudAndThePopupKeepToTheirBounds) {
    EXPECT_EQ(Hud::widthFor(10), 200);
    EXPECT_EQ(Hud::widthFor(300), 334);
    EXPECT_EQ(Hud::widthFor(2000), 520);
    EXPECT_EQ(TranscriptPopup::textHeightFor(0), 26);
    EXPECT_EQ(TranscriptPopup::textHeightFor(50), 60);
    EXPECT_EQ(TranscriptPopup::textHeightFor(5000), 150);
}

}  // namespace
}  // namespace murmurly::ui
