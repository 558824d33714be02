#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Lumenforge need.
# Uses sudo when not run as root; installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libsdl2-dev libx11-dev zlib1g-dev libminizip-dev libcurl4-openssl-dev libjpeg62-turbo-dev
  libvorbis-dev libogg-dev libvulkan-dev glslang-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth mesa-vulkan-drivers vulkan-validationlayers libgl1-mesa-dri python3 binutils
  openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
