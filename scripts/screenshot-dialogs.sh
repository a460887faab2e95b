#!/usr/bin/env bash
# Makes docs/images/dialog-*.png: the new-project, project-properties, project-list,
# options and about dialogs of flvx as they show on a virtual X screen (Xvfb) with a window
# manager (openbox), so that their title bars and captions show, on a sample database.
#
#   scripts/screenshot-dialogs.sh [build-dir] [output-folder]
#
# Needs xvfb and openbox.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
out=$(mkdir -p "${2:-$repo/docs/images}" && cd "${2:-$repo/docs/images}" && pwd)

ninja -C "$build" flvx_dialogs_preview folivex-mkdb >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FOLIVEX_ROOT="$work/root"
mkdir -p "$FOLIVEX_ROOT"
# shellcheck source=scripts/flvx-app.sh
. "$here/flvx-app.sh"
flvx_database "$work/flvx.mdb" <<'PY'
for name, description, owner, stamp in [
    ("Quarterly report", "Figures, slides and notes of the quarter", "demo",
     "01/05/2004 09:00:00 am"),
    ("Annual accounts", "Statements of the year", "ann", "12/31/2003 04:15:00 pm"),
    ("Site survey", None, "bob", "03/17/2003 11:30:00 am"),
]:
    db.execute("insert into projects (Name, Description, owner, TimeStamp) values (?, ?, ?, ?)",
               (name, description, owner, stamp))
db.execute("insert into options values ('log,ini', 'report.pdf', 1, 0, 1)")
PY

xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  QT_QPA_PLATFORM=xcb "$1" "$2" "$3"
  kill "$wm"
  wait "$wm" 2>/dev/null || true
' _ "$build/desktop/dialogs/tests/flvx_dialogs_preview" "$work/flvx.mdb" "$out"
