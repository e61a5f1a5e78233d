#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run the system.
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev libssl-dev zlib1g-dev libminizip-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openssl
  # The headers of X11 and XFixes: the client reads key states, windows and
  # the cursor of an X display through libraries it loads when it runs there.
  libx11-dev libxfixes-dev
  # A virtual X display and its key presser, so that the tests read real key
  # states, windows and cursors (without them those tests are skipped).
  xvfb libxtst6
  # The desktop client: the German texts of Qt's own dialogs, and installed
  # fonts for the screens' "Calibri" (Carlito, same metrics) and "Verdana"
  # (DejaVu Sans, of the same design). Qt Test comes with qt6-base-dev; the
  # client tests run on the offscreen platform, so no X server is needed.
  qt6-translations-l10n fonts-crosextra-carlito fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
