#!/usr/bin/env bash
# Takes a picture of the phone with a call up: runs the built program on a virtual X display
# with a folder of its own, calls a sipp answering machine on loopback that echoes the audio
# back, and saves the screen's windows as docs/screenshot.png (or the file given).
# Needs Xvfb, ImageMagick, sipp and sox; build first (./run.sh or cmake --build build).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$top/docs/screenshot.png}"
. "$top/scripts/xvfb-sandbox.sh"
phone_port="$(free_port)"
peer_port="$(free_port)"

# What the "microphone" sends: a short melody, so the level meters move.
sox -n -r 8000 -c 1 -b 16 "$work/voice.wav" synth 0.4 sine 440 synth 0.4 sine 660 synth 0.4 sine 550 \
  repeat 40 vol 0.3 2>/dev/null

# The settings: the shortcut column at the side, a few numbers already dialled.
{
  printf '\xff\xfe'
  printf '[Settings]\r\nsourcePort=%s\r\nenableShortcuts=1\r\nshortcutsBottom=0\r\n' "$phone_port" \
    | iconv -f UTF-8 -t UTF-16LE
  printf '[Shortcuts]\r\n0=Reception;100;0\r\n1=Support;200;0\r\n2=Conference room;300;0\r\n3=Park;*70;1\r\n4=Voicemail;*97;0\r\n5=Night mode;*21;0\r\n' \
    | iconv -f UTF-8 -t UTF-16LE
  printf '[Dialed]\r\n0=sip:echo@127.0.0.1:%s\r\n1=+44 20 7946 0958\r\n2=200\r\n' "$peer_port" \
    | iconv -f UTF-8 -t UTF-16LE
} >"$work/app/veskara-phone.ini"

sipp -sf "$top/tests/e2e/scenarios/uas_answer_echo_bye.xml" -i 127.0.0.1 -p "$peer_port" -mi 127.0.0.1 \
  -rtp_echo -d 120000 -m 1 -bg -trace_err -error_file "$work/sipp.err" >"$work/sipp.log" 2>&1 || true
sipp_pid="$(pgrep -n -f "sipp .*-p $peer_port" || true)"

start_xvfb
start_phone VESKARA_SOUND_PLAY="$work/voice.wav" -- "sip:echo@127.0.0.1:$peer_port"

# Waits for the window to be mapped, then for it to be painted.
for _ in $(seq 100); do
  if xwininfo -display ":$display" -name "Veskara phone" >/dev/null 2>&1; then break; fi
  sleep 0.1
done
# Lets the call connect and the meters run.
sleep 4
mkdir -p "$(dirname "$out")"
# Both windows (the main window and the call's window), cropped to what they cover.
import -display ":$display" -window root "$work/screen.png"
convert "$work/screen.png" -trim +repage "$out"
echo "Saved $out"
