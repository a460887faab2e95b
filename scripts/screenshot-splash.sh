#!/usr/bin/env bash
# Makes docs/images/splash.png: the splash window of flvx as it shows on a virtual X
# screen (Xvfb), put up by the start-up routine with no main window after it. Needs a
# build with the flvx_splash_preview target (default build dir: build) and the packages
# xvfb, x11-apps (xwd) and netpbm.
#   scripts/screenshot-splash.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
program=$build/desktop/shell/tests/flvx_splash_preview
out=$here/docs/images/splash.png
[ -x "$program" ] || { echo "no $program: build the flvx_splash_preview target first" >&2; exit 1; }
mkdir -p "$(dirname "$out")"

# The splash window is 353 x 186 pixels, centred on the 640 x 480 screen.
width=640 height=480 splash_w=353 splash_h=186
x=$(( (width - splash_w) / 2 )) y=$(( (height - splash_h) / 2 ))

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export FOLIVEX_ROOT=$root PROGRAM=$program OUT=$out X=$x Y=$y W=$splash_w H=$splash_h
xvfb-run -a -s "-screen 0 ${width}x${height}x24" bash -c '
  QT_QPA_PLATFORM=xcb "$PROGRAM" &
  pid=$!
  sleep 3
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut "$X" "$Y" "$W" "$H" | pnmtopng > "$OUT"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
'
echo "wrote $out"
