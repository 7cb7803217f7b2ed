#!/usr/bin/env bash
# install_test.sh BUILD_DIR APP_ID
# The install rules put every file in its place; the installed program finds
# its data with NITRORUN_DATA unset, from another folder; without its data it
# names every place it looked (exit 2); the desktop entry, metadata and manual
# page pass their validators where those are installed.
set -u
build=$1
id=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/nitrorun-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    problem "cmake --install failed"
    exit 1
fi

for f in bin/nitrorun \
    share/nitrorun/game.json share/nitrorun/cars.json share/nitrorun/levels/01.json share/nitrorun/ghosts/01.bin \
    "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
    "share/icons/hicolor/48x48/apps/$id.png" "share/icons/hicolor/128x128/apps/$id.png" \
    "share/icons/hicolor/256x256/apps/$id.png" "share/icons/hicolor/scalable/apps/$id.svg" \
    share/man/man6/nitrorun.6 share/doc/nitrorun/copyright; do
    [[ -s "$prefix/$f" ]] || problem "not installed: $f"
done
[[ -x "$prefix/bin/nitrorun" ]] || problem "bin/nitrorun is not executable"
[[ -e "$prefix/share/nitrorun/levels/test_oval.json" ]] && problem "a test track was installed"
# Each PNG is the size its folder says (the width and height in the IHDR chunk).
for size in 48 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    dims=$(od -An -tu4 --endian=big -j16 -N8 "$png" 2>/dev/null | tr -s ' ')
    want=" $size $size"
    [[ "$dims" == "$want" ]] || problem "$png is not ${size}x${size} ($dims)"
done

# Run from a folder that has nothing of the game, with its data found by
# the install layout alone. The saved progress goes to the user's folder
# (here XDG_DATA_HOME), never into the prefix.
mkdir -p "$work/elsewhere" "$work/home"
before=$(find "$prefix" | sort)
(cd "$work/elsewhere" && env -u NITRORUN_DATA XDG_DATA_HOME="$work/home" XDG_DATA_DIRS=/nonexistent \
    "$prefix/bin/nitrorun" --headless race --level 1 --autopilot --no-analytics \
    >"$work/race.out" 2>"$work/race.err")
code=$?
[[ $code -eq 0 ]] || { cat "$work/race.err" >&2; problem "the installed race ended with $code"; }
grep -q "race: finished" "$work/race.out" || problem "no result line: $(cat "$work/race.out")"
grep -q '^\[info\]' "$work/race.err" && problem "info lines on the console: $(cat "$work/race.err")"
[[ -s "$work/home/nitrorun/save.db" ]] || problem "no saved progress in \$XDG_DATA_HOME/nitrorun"
grep -q '\] \[info\] ' "$work/home/nitrorun/nitrorun.log" || problem "no info lines in \$XDG_DATA_HOME/nitrorun/nitrorun.log"
[[ "$(find "$prefix" | sort)" == "$before" ]] || problem "the run wrote into the install prefix"

# The console: info lines with -v; with --quiet the results without the progress.
run() { (cd "$work/elsewhere" && env -u NITRORUN_DATA XDG_DATA_HOME="$work/home" "$prefix/bin/nitrorun" "$@"); }
run -v --headless race --level 1 --autopilot --no-analytics >/dev/null 2>"$work/verbose.err" ||
    problem "the -v race failed"
grep -q '^\[info\] ' "$work/verbose.err" || problem "-v shows no info lines: $(cat "$work/verbose.err")"
run --headless play --autopilot --races 1 --no-analytics --data-dir "$work/p1" >"$work/play.out" 2>&1 ||
    problem "play failed: $(cat "$work/play.out")"
grep -q '^play: race 1/1, level 1, ' "$work/play.out" || problem "play shows no progress lines: $(cat "$work/play.out")"
run --quiet --headless play --autopilot --races 1 --no-analytics --data-dir "$work/p2" >"$work/quiet.out" 2>&1 ||
    problem "the --quiet play failed: $(cat "$work/quiet.out")"
grep -q '^play: race 1/1: level 1, ' "$work/quiet.out" || problem "--quiet hides the result: $(cat "$work/quiet.out")"
grep -q '^play: race 1/1, \|^play: [0-9]* levels' "$work/quiet.out" &&
    problem "--quiet shows progress: $(cat "$work/quiet.out")"

# The program alone, its data gone: one message naming every place looked at.
mkdir -p "$work/bare/bin"
cp "$prefix/bin/nitrorun" "$work/bare/bin/"
(cd "$work/elsewhere" && env -u NITRORUN_DATA XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$work/xdg1:$work/xdg2" \
    "$work/bare/bin/nitrorun" --headless race --level 1 --autopilot >/dev/null 2>"$work/bare.err")
code=$?
[[ $code -eq 2 ]] || problem "without data the exit code is $code, not 2"
for place in "$work/bare/share/nitrorun" "$work/xdg1/nitrorun" "$work/xdg2/nitrorun"; do
    grep -qF "$place" "$work/bare.err" || problem "the message does not name $place: $(cat "$work/bare.err")"
done

# The validators, where installed (bootstrap installs them).
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/$id.desktop" || problem "desktop-file-validate"
else
    echo "skipped: desktop-file-validate not installed"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 ||
        { cat "$work/as.log" >&2; problem "appstreamcli validate"; }
else
    echo "skipped: appstreamcli not installed"
fi
if command -v man >/dev/null && command -v groff >/dev/null; then
    # groff's warnings on the page, and every option of --help in it.
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man6/nitrorun.6" 2>&1 >"$work/man.txt")
    [[ -z "$warnings" ]] || problem "man -l warns: $warnings"
    for option in $("$prefix/bin/nitrorun" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$option" "$work/man.txt" || problem "the manual page lacks $option"
    done
else
    echo "skipped: man or groff not installed"
fi
exit $fail
