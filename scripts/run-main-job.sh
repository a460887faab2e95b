#!/usr/bin/env bash
# The main job: the unattended, headless build of the sample project into its PDF.
#
#   scripts/run-main-job.sh [build-dir]
#
# 1. Sets up the platform root in <build>/root (registry, System folder, the library and the
#    stand-in servers registered).
# 2. Installs flvx in the root as C:\Folivex (the program, flvx.conf and a fresh project
#    database holding the sample project) and copies the sample files to C:\Sample.
# 3. Serves the sample web page on 127.0.0.1 for the time of the build.
# 4. Runs flvx offscreen as "flvx projid:1,links,print:Print to Folder,copyto:C:\Out,file:sample":
#    build, restore the links, print to the folder printer (C:\Printed), copy the PDF to
#    C:\Out\sample.pdf; the program ends by itself.
# 5. Prints where the PDF is, its page count and the lines of err.log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
root="$build/root"
port=${FOLIVEX_SAMPLE_PORT:-8642}

export FOLIVEX_ROOT="$root"
"$build/bin/folivex-setup" "$root" >/dev/null

drive="$root/drives/c"
app="$drive/Folivex"
sample="$drive/Sample"
out="$drive/Out"
rm -rf "$app" "$sample" "$out" "$drive/Printed"/*.pdf
mkdir -p "$app" "$sample" "$out"
cp "$build/bin/flvx" "$build/bin/flvx.conf" "$build/bin/help.txt" "$app/"
cp "$repo"/samples/{letter.doc,figures.xls,slides.ppt,notes.txt,photo.png,chart.jpg} "$sample/"

# A free port on 127.0.0.1 for the web page (the default one when it is free).
port=$(python3 - "$port" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
)
url="http://127.0.0.1:$port/page.html"

# A fresh project database: the schema and the sample project's rows.
sql=$(mktemp)
server_pid=
flvx_pid=
cleanup() {
  rm -f "$sql"
  # Only what this job started, by its id: the helpers the library starts end with their
  # call, and with flvx should it be stopped.
  for pid in $flvx_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
{
  cat "$repo/desktop/shell/flvx-schema.sql"
  sed -e 's|@SAMPLE_FOLDER@|C:\\Sample\\|g' -e "s|@SAMPLE_URL@|$url|g" "$repo/samples/sample-project.sql.in"
} > "$sql"
"$build/platform/data/folivex-mkdb" "$sql" "$app/flvx.mdb"

python3 -m http.server "$port" --bind 127.0.0.1 --directory "$repo/samples/web" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done

echo "Building the sample project unattended: flvx projid:1,links,print:Print to Folder,copyto:C:\\Out,file:sample"
start=$(date +%s)
set +e
# The program's output goes to a file (the helpers the library starts write nowhere of it).
QT_QPA_PLATFORM=offscreen "$app/flvx" 'projid:1,links,print:Print to Folder,copyto:C:\Out,file:sample' \
  >"$app/flvx.out" 2>&1 &
flvx_pid=$!
wait "$flvx_pid"
rc=$?
flvx_pid=
set -e
echo "flvx ended with $rc after $(( $(date +%s) - start )) s"
echo

pdf="$app/sample.pdf"
if [ -f "$pdf" ]; then
  echo "The PDF: $pdf  (C:\\Folivex\\sample.pdf in the platform root)"
  echo "Pages:   $(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')"
  [ -f "$out/sample.pdf" ] && echo "Copy:    $out/sample.pdf"
  printed=$(ls -t "$drive/Printed"/*.pdf 2>/dev/null | head -1 || true)
  [ -n "$printed" ] && echo "Printed: $printed"
else
  echo "No PDF was made: $pdf is missing."
fi
echo
echo "err.log ($app/err.log):"
sed 's/\r$//; s/^/  /' "$app/err.log"
[ -f "$pdf" ]
