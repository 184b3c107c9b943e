#!/usr/bin/env bash
# Renders the application icon res/icons/app/veskara-phone.svg into the PNG sizes that the
# desktop icon theme and the program use (res/icons/app/veskara-phone-<size>.png).
# Needs rsvg-convert (Debian package librsvg2-bin). Rerun after editing the SVG, then commit
# the PNGs.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$top/res/icons/app"

if ! command -v rsvg-convert >/dev/null; then
  echo "render-icons: rsvg-convert not found (install librsvg2-bin)" >&2
  exit 1
fi
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --output "$app/veskara-phone-$size.png" "$app/veskara-phone.svg"
done
echo "render-icons: wrote $(ls "$app"/veskara-phone-*.png | wc -l) PNGs into res/icons/app"
