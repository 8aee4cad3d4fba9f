# Sourced by tools/demo.sh, after wine-lib.sh: a real X display for Wine's
# windows, and what a user does with them. Xvfb (its own display number, found free here), a
# screenshot of one window as PNG (ImageMagick's import), a key pressed into
# a window (xdotool). Every wait is bounded.

display_pid=

# display_start LOG: starts Xvfb on the first free display number from 90 on
# and exports DISPLAY; Xvfb's output is appended to LOG. Fails when no
# display came up within 10 s.
display_start() {
  local log=$1 number=90 waited
  while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
    number=$((number + 1))
    [ "$number" -lt 190 ] || return 1
  done
  # 24 bits, so that the pictures hold the colours Wine paints.
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >>"$log" 2>&1 &
  display_pid=$!
  export DISPLAY=:$number
  for ((waited = 0; waited < 100; waited++)); do
    if timeout 5 xdotool getdisplaygeometry >/dev/null 2>&1; then return 0; fi
    kill -0 "$display_pid" 2>/dev/null || break
    sleep 0.1
  done
  display_stop
  return 1
}

# display_stop: ends the Xvfb that display_start started, if any.
display_stop() {
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null || true
    timeout 10 tail --pid="$display_pid" -f /dev/null 2>/dev/null || kill -9 "$display_pid" 2>/dev/null || true
    display_pid=
  fi
  unset DISPLAY
}

# display_window TITLE SECONDS: prints the id of the shown window whose title is
# exactly TITLE, once it is there, waiting at most SECONDS.
display_window() {
  local title=$1 tenths=$(($2 * 10)) id pattern
  # xdotool matches a regular expression.
  pattern="^$(printf '%s' "$title" | sed 's/[][\.*^$()+?{}|]/\\&/g')\$"
  for ((; tenths > 0; tenths--)); do
    id=$(timeout 5 xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# display_gone ID SECONDS: waits at most SECONDS until window ID is gone.
display_gone() {
  local id=$1 tenths=$(($2 * 10))
  for ((; tenths > 0; tenths--)); do
    timeout 5 xdotool getwindowname "$id" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# display_picture ID FILE: window ID as it is on the screen, an 8-bit RGB
# PNG in FILE. Waits a moment first, for Wine to have painted it.
display_picture() {
  sleep 1
  timeout 30 import -window "$1" "PNG24:$2" 2>/dev/null
}

# display_press ID KEY: presses KEY (an X key name such as Return) into
# window ID. Without a window manager the keyboard goes where the pointer
# is, so the pointer is put in the window's middle first.
display_press() {
  local id=$1 key=$2 X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(timeout 5 xdotool getwindowgeometry --shell "$id")" || return 1
  timeout 5 xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) &&
    timeout 5 xdotool key "$key"
}

# display_for_wine: Wine's windows drawn with their own title bars (there is
# no window manager to draw them) and Wine's Marlett font for the caption
# buttons, in the prefix at WINEPREFIX; then a new wineserver, as Wine picks
# its display when its first program starts.
display_for_wine() {
  wine_stop
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f \
    >/dev/null 2>&1 || return 1
  if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
  wine_stop
}
