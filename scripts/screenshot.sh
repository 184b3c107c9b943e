#!/usr/bin/env bash
# Takes a picture of the main window: runs the built program on a virtual X display with a
# folder of its own and saves the window as docs/screenshot.png (or the file given).
# Needs Xvfb and ImageMagick's import; build first (./run.sh or cmake --build build).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$top/docs/screenshot.png}"
program="$top/build/veskara-phone"
[ -x "$program" ] || { echo "Build first: $program is missing" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
phone_pid=""
cleanup() {
  [ -n "$phone_pid" ] && kill "$phone_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A portable copy keeps its settings beside itself, away from the user's.
mkdir -p "$work/app" "$work/home" "$work/runtime" "$work/config" "$work/state"
chmod 700 "$work/runtime"
cp "$program" "$work/app/"
cp "$top"/build/*.wav "$work/app/" 2>/dev/null || true

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  display="$(head -n1 "$work/display" 2>/dev/null || true)"
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "${display:-}" ] || { echo "Xvfb did not start" >&2; exit 1; }

env -i PATH="$PATH" HOME="$work/home" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  "$work/app/veskara-phone" >"$work/phone.log" 2>&1 &
phone_pid=$!

# Waits for the window to be mapped, then for it to be painted.
for _ in $(seq 100); do
  if xwininfo -display ":$display" -name "Veskara phone" >/dev/null 2>&1; then break; fi
  sleep 0.1
done
sleep 1
mkdir -p "$(dirname "$out")"
import -display ":$display" -window "Veskara phone" "$out"
echo "Saved $out"
