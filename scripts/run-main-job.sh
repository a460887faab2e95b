#!/usr/bin/env bash
# The main job: an unattended build of the bundled sample project into its PDF, headless.
#
# What exists so far: the platform root is set up (registry, System folder with keyrelay,
# the library and the stand-in servers registered) and the desktop program starts and loads
# its projects. The build run and unattended mode are not built yet, so the job stops after
# the set-up and says so.
set -euo pipefail
build=${1:-build}
root="$build/root"
"$build/bin/folivex-setup" "$root"
echo
echo "Folivex is built in $build and its platform root is ready in $root."
echo "The unattended build of the sample project (flvx with projid:, headless) needs the"
echo "desktop program's build run and unattended mode, which are not built yet."
