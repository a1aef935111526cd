#!/usr/bin/env bash
# Every C++ file of the project must be as the committed .clang-format lays it out, so that a diff
# shows changes of meaning only. Prints the files that differ and the command that fixes them.
set -euo pipefail
root=${1:?usage: check_format.sh <source root>}
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed (./run installs it)"; exit 1; }
mapfile -d '' files < <(find src tests services bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
# One run over all files; each file that differs is named in its first complaint.
mapfile -t bad < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${bad[@]}"
    echo "fix with: clang-format -i ${bad[*]}"
    exit 1
fi
echo "${#files[@]} files formatted"
