#!/usr/bin/env bash
# Makes docs/images/locked-*.png: the main window of flvx on a virtual X screen (Xvfb) with a
# sample project of 16 entries: a long entry added (the list scrolled to its end), Delete
# refused while the sqlite3 program holds the project database locked, System > Options
# opened during the lock and saved after it, and Help > Online Help shown by the program's
# own viewer where the desktop has none.
#
#   scripts/screenshot-locked.sh [build-dir] [output-folder]
#
# The preview runs from a temporary folder of its own (beside flvx.conf, help.txt and a
# sample flvx.mdb) in a temporary platform root. Needs xvfb and sqlite3 (scripts/packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
out=$(mkdir -p "${2:-$repo/docs/images}" && cd "${2:-$repo/docs/images}" && pwd)

# shellcheck source=scripts/flvx-app.sh
. "$here/flvx-app.sh"
flvx_preview_root flvx_locked_preview
app="$work/app"
flvx_app "$app" "$build/desktop/main/tests/flvx_locked_preview" "$build/bin/flvx.conf" \
  "$build/bin/help.txt"
flvx_database "$app/flvx.mdb" --sample <<'PY'
for order in range(16):
    db.execute("insert into textfile (ID, OrderNo, Path) values (1, ?, ?)",
               (order, "C:\\Reports\\Notes %02d.txt" % order))
PY

xvfb-run -a -s "-screen 0 800x600x24" env QT_QPA_PLATFORM=xcb "$app/flvx_locked_preview" "$out"
