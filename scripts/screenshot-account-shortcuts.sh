#!/usr/bin/env bash
# Takes pictures of the account window and the shortcuts window: runs the built program on a
# virtual X display with a folder of its own and an account and shortcuts in its settings,
# opens each window with its key (Ctrl+M, Ctrl+S) and saves it as docs/account-window.png and
# docs/shortcuts-window.png (or into the folder given).
# Needs Xvfb, xdotool and ImageMagick; build first (./run.sh or cmake --build build).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$top/docs}"
. "$top/scripts/xvfb-sandbox.sh"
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

start_xvfb
export DISPLAY=":$display"
start_phone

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
