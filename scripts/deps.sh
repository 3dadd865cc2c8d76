# Sourced by the other scripts: installs the Debian packages a step needs when they are missing.
# usage: corvid_need_packages pkg...
corvid_need_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run this once, then try again:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq "${missing[@]}" >/dev/null
}

CORVID_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
                       libasio-dev libsqlite3-dev libpqxx-dev postgresql libcpp-httplib-dev libssl-dev
                       libcurl4-openssl-dev libhiredis-dev redis-server
                       openssl ca-certificates python3
                       qt6-base-dev qt6-multimedia-dev libgl-dev libfontconfig-dev)
