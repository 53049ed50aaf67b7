#!/usr/bin/env bash
# The soak: the real app on the headless desktop dictating N times in a row (default 500) against
# the stand-in transcription service, with short speech clips played into the virtual microphone
# and the dictation key pressed on the X server's own keyboard. Prints resident memory and open
# descriptors of the app at the start, after 10 dictations, every 100 and at the end; fails when a
# clip is left behind, the history is not capped at 200 or descriptors grew. Not run by CI.
#   scripts/soak.sh [N]        (builds app_dictation_tests in build/dev first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
n=${1:-500}
scripts/build.sh --preset dev app_dictation_tests murmurly qt_text_app gtk_text_app >/dev/null
# The test slot this build tree was configured with (its display and fixture folders).
slot=$(sed -n 's/^MURMURLY_TEST_SLOT:STRING=//p' build/dev/CMakeCache.txt)
slot=${slot:-0}
suffix=$([ "$slot" = 0 ] && echo "" || echo "-$slot")
export MURMURLY_TEST_DISPLAY_NUMBER=$((97 - slot))
export MURMURLY_TEST_DESKTOP_DIR=/tmp/murmurly-test-desktop$suffix
export MURMURLY_TEST_AUDIO_DIR=/tmp/murmurly-test-audio$suffix
scripts/test-desktop.sh start >/dev/null
scripts/test-audio-server.sh start >/dev/null
DISPLAY=:$MURMURLY_TEST_DISPLAY_NUMBER MURMURLY_SOAK_DICTATIONS=$n \
  build/dev/tests/app/app_dictation_tests --gtest_filter='SoakDesktopTest.*' --gtest_also_run_disabled_tests
