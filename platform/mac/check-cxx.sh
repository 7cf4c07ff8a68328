#!/usr/bin/env bash
# Compiles the Apple build's C++ on Linux as a Mac's warnings-as-errors build would: the tree is
# configured as Apple (CMake's own source lists and definitions: the Linux backends off, the
# simulated desktop and the tests in; the benchmarks are not part of a build), and every C++ translation unit of that
# configuration is compiled with clang, -Wall -Wextra -Werror. A file with Apple-only branches
# (`__APPLE__` in it or in a header of ours it includes) is compiled a second time with
# `__APPLE__` defined, against sdk-decls/libc where Darwin's C library differs from glibc, as
# check.sh compiles the Objective-C++ (same target, our declarations). Nothing is linked.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
CLANGXX="${CLANGXX:-clang++}"
# Debian's copy of googletest's source, built where a Mac fetches it.
GTEST_SRC=/usr/src/googletest/googletest

# One unit: its response file holds the flags and the file; a second one, when there, the
# flags of the Apple branches.
if [[ "${1:-}" == --one ]]; then
  "$CLANGXX" -fsyntax-only -Wall -Wextra -Werror "@$2"
  [[ ! -f "$2.apple" ]] || "$CLANGXX" -fsyntax-only -Wall -Wextra -Werror "@$2.apple"
  exit 0
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# Every library holds every architecture here, so that no optional part is left out.
cat >"$WORK/lipo" <<'LIPO'
#!/bin/sh
[ "$1" = -archs ] && { echo x86_64 arm64; exit 0; }
exit 1
LIPO
chmod +x "$WORK/lipo"
printf '#!/bin/sh\nexit 0\n' >"$WORK/codesign"
chmod +x "$WORK/codesign"
# APPLE set by hand takes the Apple branches of our CMake files on Linux. googletest is built from
# Debian's copy of its source where a Mac fetches it. Signing is asked for, so that the configure
# adds each target's signing step as a Mac's would.
if ! cmake -S "$ROOT" -B "$WORK/build" -DAPPLE=ON -DNUV_MAC_LIPO="$WORK/lipo" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DNUV_TESTS=ON -DNUV_BENCH=OFF -DNUV_SIM=ON -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
  -DFETCHCONTENT_SOURCE_DIR_NUV_GOOGLETEST="$(dirname "$GTEST_SRC")" \
  -DNUV_SIGN_IDENTITY="Developer ID Application: Check" -DNUV_CODESIGN="$WORK/codesign" >"$WORK/configure.log" 2>&1; then
  cat "$WORK/configure.log"
  echo "mac C++ check: configuring the tree as Apple failed"
  exit 1
fi
for made in input/CMakeFiles/nuv-mac-input.dir audio/CMakeFiles/nuv-audio-tap.dir native/nuvlink/CMakeFiles/nuvlink.dir; do
  if ! grep -qs "$WORK/codesign" "$WORK/build/$made/build.make"; then
    echo "mac C++ check: $made is not signed after it is linked"
    exit 1
  fi
done

# The standard, JSON and googletest headers, precompiled once: most of every unit's time. (Units
# without googletest get the JSON one; the Apple branches go without.)
printf '#include <%s>\n' functional map memory mutex optional set string thread vector nlohmann/json.hpp >"$WORK/prefix.h"
printf '#include <%s>\n' gtest/gtest.h >"$WORK/prefix-test.h"
"$CLANGXX" -x c++-header -std=c++20 "$WORK/prefix.h" -o "$WORK/prefix.pch"
# googletest as fetched, with the definition its target gives.
"$CLANGXX" -x c++-header -std=c++20 -DGTEST_HAS_PTHREAD=1 -isystem "$GTEST_SRC/include" -include "$WORK/prefix.h" \
  "$WORK/prefix-test.h" -o "$WORK/prefix-test.pch"

mkdir "$WORK/units"
count="$(python3 - "$ROOT" "$WORK" "$CLANGXX" <<'PY'
import json, os, re, shlex, subprocess, sys
root, work, clangxx = sys.argv[1:]
units = [u for u in json.load(open(f"{work}/build/compile_commands.json"))
         if u["file"].startswith(root + "/") and not u["file"].startswith(work)
         and u["file"].endswith((".cpp", ".cc"))]
# Our headers with Apple-only branches; a unit that includes one is compiled as Apple too.
apple_headers = set()
for top in ("platform", "input", "audio", "native", "tests", "bench"):
    for dirpath, _, names in os.walk(os.path.join(root, top)):
        if "node_modules" in dirpath or "sdk-decls" in dirpath:
            continue
        for name in names:
            path = os.path.join(dirpath, name)
            if name.endswith((".h", ".hpp")) and "__APPLE__" in open(path, errors="replace").read():
                apple_headers.add(path)
def flags(command):
    args, keep = shlex.split(command)[1:], []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-isystem", "-I", "-include") and i + 1 < len(args):
            keep += [a, args[i + 1]]; i += 2; continue
        if a in ("-o", "-c", "-arch", "-MF", "-MT"):
            i += 2; continue
        if re.match(r"-(D|I|std=|W(?!l,)|f(?!PIC|visibility))", a):
            keep.append(a)
        i += 1
    return keep
for n, u in enumerate(units):
    base = flags(u["command"])
    text = open(u["file"], errors="replace").read()
    pch = f"{work}/prefix-test.pch" if "gtest/gtest.h" in text else f"{work}/prefix.pch"
    with open(f"{work}/units/{n:03}", "w") as f:
        f.write(" ".join(shlex.quote(a) for a in ["-include-pch", pch] + base + [u["file"]]) + "\n")
    apple = "__APPLE__" in text
    if not apple and apple_headers:
        deps = subprocess.run([clangxx, "-MM", *base, u["file"]], capture_output=True, text=True).stdout
        apple = any(h in deps for h in apple_headers)
    if apple:
        extra = ["-D__APPLE__", "-I", f"{root}/platform/mac/sdk-decls/libc"]
        with open(f"{work}/units/{n:03}.apple", "w") as f:
            f.write(" ".join(shlex.quote(a) for a in extra + base + [u["file"]]) + "\n")
print(len(units))
PY
)"
apple="$(find "$WORK/units" -name '*.apple' | wc -l)"

cd "$WORK/units"
# shellcheck disable=SC2016  # the quoted script expands its own arguments
if find . -name '[0-9][0-9][0-9]' | sort |
  xargs -P "${JOBS:-$(nproc)}" -I{} sh -c '"$0" --one "$1" >"$1.log" 2>&1 || { echo "FAIL  $(awk "{print \$NF}" "$1")"; exit 1; }' \
    "$ROOT/platform/mac/check-cxx.sh" {}; then
  echo "mac C++ check: $count translation units of the Apple build compile with -Werror ($apple also as Apple)"
else
  cat ./*.log
  exit 1
fi
