#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages listed in scripts/deps/*.list) and
# fetches DPF 1.7 into build/dpf. Safe to run again: it installs only what is missing.
# Usage: scripts/setup.sh build   the lists the build needs (scripts/deps/build*.list)
#        scripts/setup.sh all     every list (the tests' too)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-all}" in
    build) lists=("$root"/scripts/deps/build*.list) ;;
    all) lists=("$root"/scripts/deps/*.list) ;;
    *) echo "usage: setup.sh [build|all]" >&2; exit 2 ;;
esac

missing=()
for list in "${lists[@]}"; do
    while read -r pkg; do
        [ -n "$pkg" ] || continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < <(sed -e 's/#.*//' -e '/^\s*$/d' "$list")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$root/scripts/fetch-dpf.sh" "$root/build/dpf"
