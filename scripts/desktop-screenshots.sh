#!/usr/bin/env bash
# Photographs flvx on a virtual X screen (Xvfb) with a window manager (openbox), as a user
# meets it, into docs/images/ (or the folder given):
#   status-text.png    the window of a program in a deep folder without its database: the
#                      long status text is cut to the bar
#   accented-list.png  a project whose file names have capitals with accents
#   open-dialog.png    the Add File dialog: the platform's drives, the folder's files and the
#                      file types
#   copy-folder-dialog.png  the Copy-to folder dialog: the same drives, the folders only
#
#   scripts/desktop-screenshots.sh [build-dir] [output-folder]
#
# Each run uses a temporary platform root and program folders of its own. Needs xvfb,
# x11-apps, netpbm and openbox (scripts/packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
out=$(mkdir -p "${2:-$repo/docs/images}" && cd "${2:-$repo/docs/images}" && pwd)

ninja -C "$build" flvx folivex-mkdb folivex-setup flvx_conf flvx_file_dialog_preview >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FOLIVEX_ROOT="$work/root"
"$build/bin/folivex-setup" "$FOLIVEX_ROOT" >/dev/null 2>&1 || true
# A mapped network drive and a few documents for the dialog to show.
mkdir -p "$FOLIVEX_ROOT/unc/fileserver/public/Minutes" "$FOLIVEX_ROOT/drives/c/Reports/Archive"
printf '[network drives]\r\nY:=\\\\fileserver\\public\r\n' >> "$FOLIVEX_ROOT/folivex.ini"
for f in "Cover letter.doc" "Figures Q1.xls" "Board slides.ppt" "Notes.txt" "Logo.png"; do
  echo x > "$FOLIVEX_ROOT/drives/c/Reports/$f"
done

# shellcheck source=scripts/flvx-app.sh
. "$here/flvx-app.sh"
deep="$work/apps"
for part in "Customer projects" "North region" "Quarterly reports 2004" "Drafts for review" \
  "Folivex installation" "Program files"; do
  deep="$deep/$part"
done
flvx_app "$deep" "$build/bin/flvx" "$build/bin/flvx.conf"

flvx_app "$work/accents" "$build/bin/flvx" "$build/bin/flvx.conf"
flvx_database "$work/accents/flvx.mdb" <<'PY'
db.execute("insert into projects (Name) values ('Jahresbericht')")
db.execute("insert into options values ('', 'all.pdf', 0, 0, 0)")
for i, (table, path) in enumerate([
    ('word', 'C:\\Berichte\\Ärger über Öl und Übermut.doc'),
    ('excel', 'C:\\Berichte\\ÄÖÜ Übersicht.xls'),
    ('textfile', 'C:\\École\\Été à Åre.txt'),
    ('textfile', 'C:\\Niño\\ÑANDÚ ÂÊÎÔÛ ÇÈ.txt'),
    ('imagefile', 'C:\\Bilder\\Éöå Ångström.png')]):
    db.execute(f'insert into {table} (ID, OrderNo, Path) values (1, ?, ?)', (i, path))
PY

export DEEP=$deep WORK=$work OUT=$out PREVIEW=$build/desktop/shell/tests/flvx_file_dialog_preview
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  set -e
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$1"; }
  run() {
    "$1/flvx" >/dev/null 2>&1 &
    pid=$!
    sleep 4
  }
  stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

  run "$DEEP"
  shot "$OUT/status-text.png"
  stop

  run "$WORK/accents"
  shot "$OUT/accented-list.png"
  stop

  # The Add File dialog as flvx opens it, shown by itself (flvx_file_dialog_preview, with
  # the filter text of Add File) on the same root.
  "$PREVIEW" "C:\\Reports" >/dev/null 2>&1 &
  pid=$!
  sleep 4
  shot "$OUT/open-dialog.png"
  stop

  # The Copy-to folder dialog: the same drives, the folders only.
  "$PREVIEW" --folder "C:\\Reports" >/dev/null 2>&1 &
  pid=$!
  sleep 4
  shot "$OUT/copy-folder-dialog.png"
  stop
  kill "$wm" 2>/dev/null || true
'
echo "Screenshots: $out/status-text.png $out/accented-list.png $out/open-dialog.png" \
  "$out/copy-folder-dialog.png"
