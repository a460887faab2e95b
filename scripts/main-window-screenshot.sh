#!/usr/bin/env bash
# Shows flvx's main window with a loaded sample project on a virtual X display and saves a
# screenshot of the screen: docs/images/main-window.png (or the path given).
#
#   scripts/main-window-screenshot.sh [build-dir] [output.png]
#
# The program runs from a temporary folder of its own (a copy of the executable beside
# flvx.conf and a sample flvx.mdb) in a temporary platform root, so the build's shipped
# database stays empty. Needs xvfb, x11-apps and netpbm (scripts/packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
out=${2:-$repo/docs/images/main-window.png}

ninja -C "$build" flvx folivex-mkdb folivex-setup flvx_conf >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FOLIVEX_ROOT="$work/root"
# A server library that is not built is left unregistered; the window does without.
"$build/bin/folivex-setup" "$FOLIVEX_ROOT" >/dev/null 2>&1 || true

# shellcheck source=scripts/flvx-app.sh
. "$here/flvx-app.sh"
app="$work/app"
flvx_app "$app" "$build/bin/flvx" "$build/bin/flvx.conf"
flvx_database "$app/flvx.mdb" --sample <<'PY'
rows = [
    ("word", "C:\\Reports\\Cover letter.doc"),
    ("excel", "C:\\Reports\\Figures Q1.xls"),
    ("powerpoint", "C:\\Reports\\Board slides.ppt"),
    ("textfile", "C:\\Reports\\Notes.txt"),
    ("imagefile", "C:\\Reports\\Logo.png"),
    ("accessrpt", "C:\\Reports\\Orders.mdb"),
    ("url", "http://www.example.org/summary"),
]
for order, (table, path) in enumerate(rows):
    db.execute(f"insert into {table} (ID, OrderNo, Path) values (1, ?, ?)", (order, path))
PY

mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 640x560x24" bash -c '
  "$1/flvx" &
  pid=$!
  sleep 4
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$2"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$app" "$out"
echo "Screenshot: $out"
