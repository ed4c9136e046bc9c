# Sourced by the test scripts: start_xvfb starts Xvfb on a display number it
# chooses itself (-displayfd) and exports DISPLAY, unless DISPLAY is set
# already; stop_xvfb ends it. When no display comes up within 30 s, or Xvfb
# ends before, the script stops with a message.
xvfb_pid=""
xvfb_folder=""

start_xvfb() {
  [[ -n "${DISPLAY:-}" ]] && return 0
  xvfb_folder=$(mktemp -d)
  # Xvfb writes the display's number and a newline to descriptor 3 once it accepts clients.
  # Without -noreset the server resets whenever its last client leaves, and a
  # program that connects meanwhile is refused ("cannot open display"): the
  # window between a test's last program ending and the next one starting is
  # long enough to hit on busy cores.
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$xvfb_folder/display" >"$xvfb_folder/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local number=""
  for _ in $(seq 300); do
    number=$(sed -n '1{/^[0-9][0-9]*$/p}' "$xvfb_folder/display")
    [[ -n "$number" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$number" ]]; then
    echo "No X display came up: Xvfb ended or gave no display within 30 s. It said:" >&2
    cat "$xvfb_folder/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [[ -n "$xvfb_folder" ]]; then rm -rf "$xvfb_folder"; fi
  return 0
}
