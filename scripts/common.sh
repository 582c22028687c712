# Shared by the scripts: the Debian packages the project needs and the configure-and-build step.
# Sourced, not run.

TESSALY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

TESSALY_PACKAGES=(
  cmake g++ make
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  qt6-base-dev qt6-multimedia-dev
)

# The private sound server of the playback tests. Not installed over PipeWire's PulseAudio
# service, which the pulseaudio package would replace; there the playback tests skip.
tessaly_test_server_packages() {
  if dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q "install ok installed"; then
    echo ""
  else
    echo "pulseaudio pulseaudio-utils"
  fi
}

# Installs whichever of the packages (and any given as arguments) are missing.
tessaly_install_packages() {
  local missing=() pkg
  for pkg in "${TESSALY_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# tessaly_build BUILD_DIR [cmake options...]
tessaly_build() {
  local dir="$1"
  shift
  cmake -S "$TESSALY_ROOT" -B "$dir" -DTESSALY_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
