#!/usr/bin/env bash
# Makes the program's event sounds in res/ with sox: 16-bit PCM mono WAV at 16 kHz.
# Rerun after changing a recipe; the files are committed.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/res"
rate=16000
fmt=(-r "$rate" -c 1 -b 16 -e signed-integer)

# A soft two-tone chime: sine partials with a quick attack and a gentle decay.
note() { # file seconds freq... (partials mixed)
  local file=$1 len=$2; shift 2
  local synth=()
  for f in "$@"; do synth+=(sine "$f"); done
  sox -n "${fmt[@]}" "$file" synth "$len" "${synth[@]}" remix - fade q 0.01 "$len" 0.25 gain -n -6
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Ring tone: two rising chimes, a pause; the player loops it.
note "$tmp/a.wav" 0.35 660 1320
note "$tmp/b.wav" 0.45 880 1760
sox -n "${fmt[@]}" "$tmp/gap.wav" trim 0 0.12
sox -n "${fmt[@]}" "$tmp/rest.wav" trim 0 1.6
sox "$tmp/a.wav" "$tmp/gap.wav" "$tmp/b.wav" "$tmp/gap.wav" "$tmp/a.wav" "$tmp/gap.wav" "$tmp/b.wav" "$tmp/rest.wav" "$out/ringtone.wav"

# Ring-back heard while the far end rings: 425 Hz, 1 s on, 4 s off (European cadence).
sox -n "${fmt[@]}" "$tmp/on.wav" synth 1 sine 425 fade q 0.02 1 0.02 gain -n -10
sox -n "${fmt[@]}" "$tmp/off.wav" trim 0 4
sox "$tmp/on.wav" "$tmp/off.wav" "$out/ringing.wav"

# Call-waiting tone: two short beeps, played once.
sox -n "${fmt[@]}" "$tmp/beep.wav" synth 0.18 sine 440 fade q 0.01 0.18 0.03 gain -n -10
sox -n "${fmt[@]}" "$tmp/short.wav" trim 0 0.15
sox "$tmp/beep.wav" "$tmp/short.wav" "$tmp/beep.wav" "$out/ringing2.wav"

# Hang-up: a falling pair of notes.
note "$tmp/h1.wav" 0.16 660
note "$tmp/h2.wav" 0.26 440
sox "$tmp/h1.wav" "$tmp/h2.wav" "$out/hangup.wav"

# Message in: a bright rising pair; message out: a single soft tick.
note "$tmp/m1.wav" 0.12 988 1976
note "$tmp/m2.wav" 0.22 1319 2637
sox "$tmp/m1.wav" "$tmp/m2.wav" "$out/msgin.wav"
note "$out/msgout.wav" 0.14 784 1568

for f in ringtone ringing ringing2 hangup msgin msgout; do
  printf '%-10s %s\n' "$f" "$(soxi -D "$out/$f.wav")s"
done
