#!/usr/bin/env bash
# Installs everything PALNOTE needs to build, run and test on Debian 12.
# Run as root, or as a user with sudo.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6
    qt6-qpa-plugins libgl-dev libxcb1-dev
    qt6-translations-l10n
    libsodium-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    fonts-ipafont-gothic fonts-vlgothic fontconfig libfontconfig-dev
    xvfb xauth
    qt6-wayland weston sway
    # Japanese input: fcitx5's Qt 6 module and ibus (Qt's ibus module is in libqt6gui6);
    # the input-method test runs an ibus daemon on its own session bus and hands keys
    # to Qt's input context (a private Qt header).
    fcitx5-frontend-qt6 ibus dbus-daemon qt6-base-private-dev
    socat
    lintian appstream desktop-file-utils librsvg2-bin dpkg-dev file
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
# On a machine just started, the daily upgrade may hold dpkg's lock for a while: wait for it.
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${PACKAGES[@]}"
