#!/usr/bin/env bash
# Installs every package Murmurly needs to build, run and test on Debian 12.
# Idempotent and non-interactive: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # core libraries
  libicu-dev nlohmann-json3-dev libssl-dev libarchive-dev
  # the reference sync service's storage
  libsqlite3-dev
  # desktop (Qt only in platform/linux and ui)
  qt6-base-dev qt6-websockets-dev
  libx11-dev libxi-dev libxtst-dev libxres-dev libxext-dev
  libatspi2.0-dev at-spi2-core libglib2.0-dev libxkbcommon-dev
  # Wayland: the client library, wayland-scanner and the protocols (sway's tests run headless sway
  # with Wayland-native Qt and GTK apps; wtype is the typing benchmark's comparison)
  libwayland-dev libwayland-bin wayland-protocols sway qt6-wayland wtype wl-clipboard
  # KDE Plasma: its protocols (fake input, window management), and headless kwin with the desktop
  # portal for the KDE tests
  plasma-wayland-protocols kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde
  # GNOME: the dictation key from evdev; the tests run headless mutter
  libevdev-dev mutter
  # GNOME's screenshot for Polish: the desktop portal; its test runs headless gnome-shell
  gnome-shell xdg-desktop-portal-gnome
  libcanberra-dev sound-theme-freedesktop
  # audio
  libpulse-dev libsoxr-dev pulseaudio pulseaudio-utils sox
  # spelling
  libenchant-2-dev hunspell-en-us
  # text on screenshots for Polish (English and Simplified Chinese)
  libtesseract-dev tesseract-ocr-eng tesseract-ocr-chi-sim
  # (and a Chinese font, so that the OCR test can draw Chinese text under Xvfb)
  fonts-wqy-microhei
  # offline speech recognition (the library and its US English model)
  libpocketsphinx-dev pocketsphinx-en-us
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb x11-utils xauth dbus dbus-x11 matchbox-window-manager xterm xdotool
  libgtk-3-dev espeak-ng hyperfine curl
  pocketsphinx-testdata
  # correction learning's accessibility request is proven against a real browser
  chromium
  # fuzz targets: clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # packages: the .deb (CPack computes its dependencies with dpkg-shlibdeps) and its check
  dpkg-dev lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-y -q -o DPkg::Lock::Timeout=900 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
$SUDO apt-get "${APT_OPTS[@]}" update
$SUDO apt-get "${APT_OPTS[@]}" install --no-install-recommends "${missing[@]}"
