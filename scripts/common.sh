# Shared by the scripts: the Debian packages the project needs and the configure-and-build step.
# Sourced, not run.

TESSALY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

TESSALY_PACKAGES=(
  cmake g++ make
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  qt6-base-dev qt6-multimedia-dev
  pkg-config libsndfile1-dev zlib1g-dev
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
  tessaly_apt_update
  tessaly_apt_get install -y --no-install-recommends "${missing[@]}"
}

# apt-get as root, or through sudo, which drops the caller's environment: env sets the frontend
# after sudo. A fresh desktop's unattended upgrades hold the dpkg lock for minutes after boot;
# the timeout waits for it (up to 10 minutes) instead of failing at once. No standard input:
# nothing may ask.
tessaly_apt_get() {
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" </dev/null
}

# apt-get update takes the lists lock, which apt 2.6 does not wait for whatever the timeout
# says: while another apt holds it, tried again every 5 s for up to 10 minutes.
tessaly_apt_update() {
  local log="" try
  for try in $(seq 1 120); do
    if log="$(tessaly_apt_get update -qq 2>&1)"; then
      [ -n "$log" ] && echo "$log"
      return 0
    fi
    case "$log" in
      *"Could not get lock"*) [ "$try" -eq 1 ] && echo "Waiting for another apt to finish..." ;;
      *) break ;;
    esac
    sleep 5
  done
  echo "$log" >&2
  return 1
}

# tessaly_build BUILD_DIR [cmake options...]
tessaly_build() {
  local dir="$1"
  shift
  cmake -S "$TESSALY_ROOT" -B "$dir" -DTESSALY_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
