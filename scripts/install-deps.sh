#!/usr/bin/env bash
# Installs, from Debian's packages, every build and test dependency that is missing.
# Quiet and quick when everything is already there; runs apt-get update only when
# something has to be installed; uses sudo when not run as root.
#   --fuzz   also the sanitizer and fuzzing tool chain (clang with its sanitizer
#            and libFuzzer run-times, LLVM's OpenMP run-time with its ThreadSanitizer
#            support, llvm-symbolizer) that scripts/fuzz.sh and scripts/sanitize.sh use
#   --desktop also what trying the program by hand on a virtual display takes:
#            xdotool for keys and the mouse, ImageMagick for screenshots
set -euo pipefail

packages=(
  build-essential cmake ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libgdcm-dev
  libopenexr-dev libimath-dev
  libassimp-dev
  nlohmann-json3-dev
  libstb-dev
  zlib1g-dev
  libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0 libgl-dev
  adwaita-icon-theme  # standard icons where the launcher has no icon files
  locales-all
  colmap
)
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang-14 libclang-rt-14-dev libomp-14-dev llvm-14)
fi
if [[ "${1:-}" == "--desktop" ]]; then
  packages+=(xdotool imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
