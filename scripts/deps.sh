#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need, when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libpoco-dev libsqlcipher-dev sqlcipher libssl-dev
  libcurl4-openssl-dev zlib1g-dev libminizip-dev libjsoncpp-dev libicu-dev
  libpng-dev libjpeg-dev libjpeg-turbo-progs
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  adb aapt android-framework-res usb.ids zip unzip curl python3 gdb
  libgtk-3-dev libwebkit2gtk-4.1-dev fonts-wqy-microhei xvfb xauth libxtst-dev
  libayatana-appindicator3-dev xdg-utils desktop-file-utils openbox
  libglib2.0-bin udev pkexec procps
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
