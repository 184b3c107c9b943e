#!/usr/bin/env bash
# Takes pictures of the settings window and of its auto-answer options window: runs the built
# program on a virtual X display of 1280 x 800 with a folder of its own, opens the settings
# with Ctrl+P, then the options with the "..." beside "Auto Answer", and saves each window as
# docs/settings.png and docs/settings-options.png (or into the folder given).
# Needs Xvfb, xdotool, xwininfo and ImageMagick; build first (./run.sh or cmake --build build).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
outdir="${1:-$top/docs}"
. "$top/scripts/xvfb-sandbox.sh"
{
  printf '\xff\xfe'
  printf '[Settings]\r\nsourcePort=%s\r\naudioCodecs=opus/48000/2 PCMA/8000/1 PCMU/8000/1\r\nautoAnswer=all\r\nautoAnswerDelay=3\r\nforwarding=button\r\nforwardingNumber=200\r\nforwardingDelay=15\r\n' "$(free_port)" \
    | iconv -f UTF-8 -t UTF-16LE
} >"$work/app/veskara-phone.ini"

start_xvfb
export DISPLAY=":$display"
start_phone QT_USE_NATIVE_WINDOWS=1

# Saves one top-level window with its frame-less area.
shoot() {
  sleep 1
  import -window "$1" "$2"
  echo "Saved $2"
}

main="$(window_named "Veskara phone")"
sleep 1
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+p
settings="$(window_named "Settings")"
mkdir -p "$outdir"
shoot "$settings" "$outdir/settings.png"

# The "..." beside "Auto Answer" is the rightmost of the window's small square buttons.
read -r bx by < <(xwininfo -tree -id "$settings" | python3 -c '
import re, sys
best = None
for line in sys.stdin:
    m = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
    if not m:
        continue
    w, h, x, y = map(int, m.groups())
    if w == 28 and 18 <= h <= 40 and (best is None or x > best[0]):
        best = (x + w // 2, y + h // 2)
print(*best)')
xdotool mousemove "$bx" "$by" click 1
options="$(window_named "Options")"
shoot "$options" "$outdir/settings-options.png"
