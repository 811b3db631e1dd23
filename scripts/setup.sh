#!/usr/bin/env bash
# Installs what building, running and testing need on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libcpp-httplib-dev libsqlite3-dev libssl-dev libbrotli-dev brotli
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg sox lame
  portaudio19-dev libasound2-dev alsa-utils libcurl4-openssl-dev libzip-dev openssl
  libicu-dev libgtest-dev libgmock-dev libbenchmark-dev libxdamage-dev
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  xvfb xauth xdotool webkit2gtk-driver chromium fonts-noto-cjk dbus dbus-x11 imagemagick
  librsvg2-bin desktop-file-utils python3 stress-ng unzip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
