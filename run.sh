#!/usr/bin/env bash
# Installs what is missing, builds, and starts the phone. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
exec ./build/veskara-phone "$@"
