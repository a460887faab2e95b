#!/usr/bin/env bash
# The main job: an unattended build of the bundled sample project into its PDF.
set -euo pipefail
build=${1:-build}
echo "Folivex is built in $build."
echo "The main job, an unattended build of the bundled sample project into one merged PDF,"
echo "arrives with the desktop program; until then 'make run' builds everything."
