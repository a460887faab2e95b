#!/usr/bin/env bash
# Makes docs/images/tab-*.png (one per option tab) and docs/images/main-window-follow-up.png
# (every follow-up task ticked, all their fields shown): the main window of flvx on a
# virtual X screen (Xvfb), with a sample project holding one entry of each type; and
# docs/images/main-window-stop-build.png: the window closed during a build (held by a
# recording library), its edits disabled and the stop question over it.
#
#   scripts/screenshot-tabs.sh [build-dir] [output-folder]
#
# The preview runs from a temporary folder of its own (beside flvx.conf and a sample
# flvx.mdb) in a temporary platform root. Needs xvfb (scripts/packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
out=$(mkdir -p "${2:-$repo/docs/images}" && cd "${2:-$repo/docs/images}" && pwd)

# shellcheck source=scripts/flvx-app.sh
. "$here/flvx-app.sh"
flvx_preview_root flvx_tabs_preview
app="$work/app"
flvx_app "$app" "$build/desktop/main/tests/flvx_tabs_preview" "$build/bin/flvx.conf"
flvx_database "$app/flvx.mdb" --sample <<'PY'
rows = [
    ("word", "C:\\Reports\\Cover letter.doc",
     {"Pages": "1,3,5-12", "Password": "open12", "WritePassword": "write9", "Landscape": 0}),
    ("excel", "C:\\Reports\\Figures Q1.xls",
     {"Worksheet": "Sales,2", "Range": "A1:F40,A1:C10", "FirstPageNo": "3", "Grid": -1,
      "Landscape": -1}),
    ("powerpoint", "C:\\Reports\\Board slides.ppt",
     {"StartSlide": "2", "EndSlide": "9", "Landscape": -1}),
    ("textfile", "C:\\Reports\\Notes.txt", {}),
    ("imagefile", "C:\\Reports\\Logo.png", {}),
    ("crystalrpt", "C:\\Reports\\Ledger.rpt", {}),
    ("accessrpt", "C:\\Reports\\Orders.mdb", {"ReportName": "Orders by month,Open invoices"}),
    ("autocad", "C:\\Reports\\Site plan.dwg", {"Layout": "model,Layout2,2"}),
    ("url", "http://127.0.0.1/summary", {}),
]
for order, (table, path, more) in enumerate(rows):
    cols = ["ID", "OrderNo", "Path"] + list(more)
    vals = [1, order, path] + list(more.values())
    db.execute(f"insert into {table} ({', '.join(cols)}) values ({', '.join('?' * len(vals))})",
               vals)
PY

xvfb-run -a -s "-screen 0 800x600x24" env QT_QPA_PLATFORM=xcb "$app/flvx_tabs_preview" "$out"
