#!/usr/bin/env bash
# Fetches DPF 1.7 (Debian 13's dpf-source) into a private folder of the build, unpacks it there and
# applies our patches (patches/dpf/*.patch, in name order) to that private copy.
# The mirror is taken from this machine's own apt configuration; the machine's apt state is not touched.
# The package is kept in DEST, so a changed patch set re-unpacks and re-patches without the network.
# Usage: scripts/fetch-dpf.sh DEST   (DEST/usr/share/dpf holds DPF afterwards)
set -euo pipefail

dest=${1:?usage: fetch-dpf.sh DEST}
dest=$(mkdir -p "$dest" && cd "$dest" && pwd)
want_version=1.7+ds-3
dpf="$dest/usr/share/dpf"
patches=("$(cd "$(dirname "$0")/.." && pwd)"/patches/dpf/*.patch)
[ -e "${patches[0]}" ] || patches=()

# What the unpacked copy must match: the package version and the exact patch set.
stamp="$want_version"
if [ ${#patches[@]} -gt 0 ]; then
    stamp="$stamp patches $(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)"
fi
if [ -f "$dest/.version" ] && [ "$(cat "$dest/.version")" = "$stamp" ] && [ -d "$dpf/distrho" ]; then
    exit 0
fi
deb="$dest/dpf-source_$want_version.deb"
if [ ! -f "$deb" ] || [ "$(dpkg-deb -f "$deb" Version 2>/dev/null)" != "$want_version" ]; then
    # The first Debian mirror that the machine's sources name (deb822 or one-line format).
    mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Identifier: Packages' 2>/dev/null \
             | grep -v -i security | grep -E '/debian/?$' | head -n 1 || true)
    if [ -z "$mirror" ]; then
        mirror=$(grep -h -o -E '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
                     /etc/apt/sources.list.d/*.list 2>/dev/null \
                 | awk '{print $2}' | grep -v -i security | grep -E '/debian/?$' | head -n 1 || true)
    fi
    [ -n "$mirror" ] || { echo "fetch-dpf: no Debian mirror found in the apt configuration" >&2; exit 1; }
    mirror=${mirror%/}

    work="$dest/apt"
    rm -rf "$work"
    mkdir -p "$work/state/lists/partial" "$work/cache/archives/partial" "$work/etc/preferences.d" "$work/debs"
    keyring=/usr/share/keyrings/debian-archive-trixie-stable.gpg
    [ -f "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat > "$work/etc/sources.list" <<SRC
deb [signed-by=$keyring] $mirror trixie main
SRC
    : > "$work/status"

    aptopts=(
        -o "Dir::Etc::SourceList=$work/etc/sources.list"
        -o "Dir::Etc::SourceParts=/nonexistent"
        -o "Dir::Etc::Preferences=$work/etc/preferences"
        -o "Dir::Etc::PreferencesParts=$work/etc/preferences.d"
        -o "Dir::State=$work/state"
        -o "Dir::State::Lists=$work/state/lists"
        -o "Dir::State::status=$work/status"
        -o "Dir::Cache=$work/cache"
        -o "APT::Architecture=amd64"
        -o "Acquire::Languages=none"
        -o "Debug::NoLocking=1"
        -o "APT::Sandbox::User=root"
    )
    apt-get "${aptopts[@]}" -qq update
    (cd "$work/debs" && apt-get "${aptopts[@]}" -qq download "dpf-source=$want_version")

    got=$(dpkg-deb -f "$work"/debs/dpf-source_*.deb Version)
    [ "$got" = "$want_version" ] || { echo "fetch-dpf: expected dpf-source $want_version, got $got" >&2; exit 1; }
    mv "$work"/debs/dpf-source_*.deb "$deb"
    rm -rf "$work"
fi

rm -f "$dest/.version"
rm -rf "$dest/usr"
dpkg-deb -x "$deb" "$dest"
[ -f "$dpf/cmake/DPF-plugin.cmake" ] || { echo "fetch-dpf: $deb holds no DPF CMake module" >&2; exit 1; }
for p in "${patches[@]}"; do
    patch -d "$dpf" -p1 --forward --batch --quiet < "$p" \
        || { echo "fetch-dpf: $(basename "$p") does not apply to DPF $want_version" >&2; exit 1; }
done
echo "$stamp" > "$dest/.version"
echo "fetch-dpf: DPF $want_version in $dpf, ${#patches[@]} patch(es) applied"
