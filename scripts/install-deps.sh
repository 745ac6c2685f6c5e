#!/usr/bin/env bash
# Installs what building and testing VEXO needs on Debian (12 or later).
set -euo pipefail
packages=(
  g++ clang libclang-rt-14-dev clang-format cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libpng-dev zlib1g-dev libdeflate-dev groff-base
  libtiff-dev libtiff-tools imagemagick fonts-dejavu-core checkit-tiff ghostscript netpbm
  libcups2-dev cups-ipp-utils cups-daemon poppler-utils
  libsane-dev libsane1 sane-utils
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr
  libgtk-3-dev xvfb xauth x11-apps xdotool xclip
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
