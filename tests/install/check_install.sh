#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desk gets: the files in the GNU
# folders, a program that carries no path into the build folder, and --version/--help answered with
# no display and nothing of the build's environment.
#   check_install.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/talma-viewer \
    share/applications/test.talma.viewer.desktop \
    share/icons/hicolor/scalable/apps/test.talma.viewer.svg \
    share/metainfo/test.talma.viewer.metainfo.xml \
    share/man/man1/talma-viewer.1.gz; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/talma-viewer" ] || fail "bin/talma-viewer is not executable"
if readelf -d "$prefix/bin/talma-viewer" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "the installed program looks for libraries in the build folder"
fi

# The page documents every settings key and its variable.
page=$(gzip -dc "$prefix/share/man/man1/talma-viewer.1.gz")
keys=$(grep -oE '\{"[a-z_]+/[a-z_]+", "TALMA_[A-Z_]+"' "$source/src/data/Settings.cpp" | tr -d '{",')
[ -n "$keys" ] || fail "no settings keys found in src/data/Settings.cpp"
while read -r key var; do
    grep -qF -- "$key" <<<"$page" || fail "the man page does not name the key $key"
    grep -qF -- "$var" <<<"$page" || fail "the man page does not name $var"
done <<<"$keys"

# No display, no platform choice, a home of its own: the window system must not be started.
run() { env -i PATH=/usr/bin:/bin HOME="$prefix/home" LANG=C.UTF-8 "$prefix/bin/talma-viewer" "$@"; }
out=$(run --version) || fail "--version exited $?"
[ "$out" = "talma-viewer $version" ] || fail "--version printed '$out', expected 'talma-viewer $version'"
out=$(run --help) || fail "--help exited $?"
grep -q -- "--config <file>" <<<"$out" || fail "--help does not list --config: $out"
rc=0
run --no-such-option >/dev/null 2>"$prefix/err" || rc=$?
[ $rc -eq 2 ] || fail "an unknown option exited $rc, expected 2"
grep -q "no-such-option" "$prefix/err" || fail "the unknown option is not named: $(cat "$prefix/err")"
echo "installed into a temporary prefix; --version, --help and a bad option answer without a display"
