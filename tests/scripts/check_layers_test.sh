#!/usr/bin/env bash
# scripts/check-layers: the tree passes, and a fixture tree that breaks each
# rule once fails with exactly those lines, by file and line.
set -u
root="$(cd "$(dirname "$0")/../.." && pwd)"
check="$root/scripts/check-layers"

if ! out=$("$check" 2>&1); then
    echo "the source tree breaks the layer table:"; echo "$out"; exit 1
fi

expected='src/race/bad.cpp:3: race may not include "scenes/level_track.h" (scenes is not below it, nor a declared edge)
src/race/bad.cpp:4: race may not include "platform/window/window.h" (platform/window is not below it, nor a declared edge)
src/race/bad.cpp:5: race includes "platform/render/internal/gl_util.h", an internal header of platform/render
src/toys/toy.h:1: folder toys is not in the table (scripts/check-layers)'
got=$("$check" --root "$root/tests/scripts/check_layers_fixture" 2>/dev/null)
rc=$?
if [ "$rc" -ne 1 ]; then echo "fixture: exit $rc, expected 1"; exit 1; fi
if [ "$got" != "$expected" ]; then
    echo "fixture: got"; echo "$got"; echo "expected"; echo "$expected"; exit 1
fi
"$check" --root "$root/tests/scripts/no_such_tree" >/dev/null 2>&1
if [ $? -ne 2 ]; then echo "a missing tree should be exit 2"; exit 1; fi
echo "check-layers: tree clean, fixture caught"
