# Shared by the screenshot scripts (sourced, not run): a work folder with a portable copy of
# the built program and folders of its own, a free loopback port, a virtual X display of
# 1280 x 800, the program started on it, its windows found by title, and the clean-up of
# what they started. Set `top` before sourcing.
program="$top/build/veskara-phone"
[ -x "$program" ] || { echo "Build first: $program is missing" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
phone_pid=""
sipp_pid=""
cleanup() {
  [ -n "$phone_pid" ] && kill "$phone_pid" 2>/dev/null || true
  [ -n "$sipp_pid" ] && kill "$sipp_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A portable copy keeps its settings beside itself, away from the user's.
mkdir -p "$work/app" "$work/home" "$work/runtime" "$work/config" "$work/state"
chmod 700 "$work/runtime"
cp "$program" "$top/build/veskara-sip.so" "$top/build/veskara-sip-guard.so" "$top/build/veskara-sip.preload" "$work/app/"
cp "$top"/build/*.wav "$work/app/" 2>/dev/null || true

# A free loopback port.
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Starts Xvfb on a display it picks itself; sets `display` (the number).
start_xvfb() {
  exec 3<> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    display="$(head -n1 "$work/display" 2>/dev/null || true)"
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "${display:-}" ] || { echo "Xvfb did not start" >&2; exit 1; }
}

# Runs the program copy on the display in the background with the given extra environment
# (NAME=value words) and arguments after "--"; sets `phone_pid`.
start_phone() {
  local extra=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do extra+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  env -i PATH="$PATH" HOME="$work/home" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
    "${extra[@]}" "$work/app/veskara-phone" "$@" >"$work/phone.log" 2>&1 &
  phone_pid=$!
}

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
