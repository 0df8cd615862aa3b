# Sourced by the other scripts: installs the Debian packages given as
# arguments when some are missing (as root), or says how to.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "== installing ${missing[*]}" >&2
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    # A fresh Debian has no sudo: the line is for a root shell (su -).
    echo "Missing packages. Install them as root with:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

build_packages=(cmake g++ make libboost-dev nlohmann-json3-dev libcurl4-openssl-dev)
