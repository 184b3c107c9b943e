#!/usr/bin/env bash
# Takes pictures of the account window and the shortcuts window: runs the built program on a
# virtual X display with a folder of its own and an account and shortcuts in its settings,
# opens each window with its key (Ctrl+M, Ctrl+S) and saves it as docs/account-window.png and
# docs/shortcuts-window.png (or into the folder given).
# Needs Xvfb, xdotool and ImageMagick; build first (./run.sh or cmake --build build).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$top/docs}"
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

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
phone_port="$(free_port)"

# An account without a server (nothing registers) and a few shortcuts at the side.
{
  printf '\xff\xfe'
  printf '[Settings]\r\naccountId=1\r\nsourcePort=%s\r\nenableShortcuts=1\r\nshortcutsBottom=0\r\n' "$phone_port" \
    | iconv -f UTF-8 -t UTF-16LE
  printf '[Account1]\r\nlabel=Office\r\ndomain=example.test\r\nusername=alice\r\npassword=not-shown\r\ndisplayName=Alice Example\r\nvoicemailNumber=*97\r\ntransport=tcp\r\nSRTP=optional\r\nregisterRefresh=600\r\npublish=1\r\n' \
    | iconv -f UTF-8 -t UTF-16LE
  printf '[Shortcuts]\r\n0=Reception;100;call\r\n1=Support;200;video\r\n2=Park;;transfer\r\n3=Night mode;*21;dtmf\r\n4=Intranet;https://intranet.example.test/;popURL\r\n' \
    | iconv -f UTF-8 -t UTF-16LE
} >"$work/app/veskara-phone.ini"

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  display="$(head -n1 "$work/display" 2>/dev/null || true)"
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "${display:-}" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

env -i PATH="$PATH" HOME="$work/home" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  "$work/app/veskara-phone" >"$work/phone.log" 2>&1 &
phone_pid=$!

# The id of the shown window with exactly this title, once it is there.
window_named() {
  for _ in $(seq 100); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "No window \"$1\"" >&2
  return 1
}

main="$(window_named "Veskara phone")"
mkdir -p "$out"
shoot() { # key, title, file
  xdotool windowfocus --sync "$main"
  xdotool key "$1"
  id="$(window_named "$2")"
  sleep 1 # painted
  import -window "$id" "$out/$3"
  echo "Saved $out/$3"
  xdotool windowfocus --sync "$id"
  xdotool key Escape
  sleep 0.5
}
shoot ctrl+m Account account-window.png
shoot ctrl+s Shortcuts shortcuts-window.png
