# Shared by scripts/test and scripts/demo: package installation and the
# build environment. Sourced, not run.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# JOBS: parallel build and test jobs (default: every core of the machine).
JOBS=${JOBS:-$(nproc)}

ensure_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/packages.txt"
    [[ ${#missing[@]} -eq 0 ]] && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The JNI layer is built and tested against JDK 17 only; another JDK on the
# machine must not be picked up by accident.
setup_java() {
    local jdk=/usr/lib/jvm/java-17-openjdk-amd64
    if [[ -z "${JAVA_HOME:-}" || ! -x "$JAVA_HOME/bin/javac" ]] || ! "$JAVA_HOME/bin/javac" -version 2>&1 | grep -q ' 17\.'; then
        export JAVA_HOME=$jdk
    fi
    export PATH="$JAVA_HOME/bin:$PATH"
}

# configure_and_build DIR [cmake options...] [-- targets...]
# Without targets it builds everything.
configure_and_build() {
    local dir=$1
    shift
    local options=()
    while [[ $# -gt 0 && $1 != -- ]]; do
        options+=("$1")
        shift
    done
    [[ ${1:-} == -- ]] && shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "${options[@]}" >/dev/null
    if [[ $# -gt 0 ]]; then
        cmake --build "$dir" -j "$JOBS" --target "$@"
    else
        cmake --build "$dir" -j "$JOBS"
    fi
}
