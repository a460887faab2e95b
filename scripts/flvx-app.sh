# shellcheck shell=bash
# shellcheck disable=SC2154  # $build and $repo come from the script that sources this file
# What the screenshot scripts share (sourced, not run): a program folder of flvx and a
# project database of its own. The script that sources it sets $build and $repo.

# flvx_app DIR FILE...: the folder DIR holding copies of the FILEs.
flvx_app() {
  local dir=$1
  shift
  mkdir -p "$dir"
  cp "$@" "$dir/"
}

# flvx_database DB [--sample] < script.py: the project database DB made from the schema,
# then filled by the Python lines on standard input, which find it open as `db` (sqlite3)
# and need not commit. With --sample, the sample project "Quarterly report" (ID 1) and an
# options row come first.
flvx_database() {
  local db=$1 sample=${2:-}
  "$build/platform/data/folivex-mkdb" "$repo/desktop/shell/flvx-schema.sql" "$db"
  {
    printf 'import sqlite3, sys\ndb = sqlite3.connect(sys.argv[1])\n'
    if [ "$sample" = --sample ]; then
      cat <<'PY'
db.execute("insert into projects (Name, Description, owner, TimeStamp) values "
           "('Quarterly report', 'Sample project', 'demo', '01/05/2004 09:00:00 am')")
db.execute("insert into options values ('log', 'report.pdf', 1, 0, 0)")
PY
    fi
    cat
    printf 'db.commit()\n'
  } | python3 - "$db"
}

# flvx_preview_root TARGET...: builds the preview TARGETs with the database tool and
# flvx.conf, and makes a temporary platform root for them: $work (removed on exit), with
# FOLIVEX_ROOT set to $work/root.
flvx_preview_root() {
  ninja -C "$build" "$@" folivex-mkdb flvx_conf >/dev/null
  work=$(mktemp -d)
  # shellcheck disable=SC2064  # the folder is known now
  trap "rm -rf '$work'" EXIT
  export FOLIVEX_ROOT="$work/root"
  mkdir -p "$FOLIVEX_ROOT"
}
