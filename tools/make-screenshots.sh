#!/usr/bin/env bash
# Regenerates the screenshots in docs/ from the program as it is built now:
# the main window after a calculation, the fit report of two examples, the
# Photograph window with the example photo, the help window and the About
# box. Runs the program under Xvfb with the
# openbox window manager, drives it with xdotool and grabs each window with
# ImageMagick's import.
#
#   tools/make-screenshots.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR holds the built program (default build/ci), OUT_DIR receives the
# PNG files (default docs). Needs xvfb, openbox, xdotool and imagemagick.
# SCREEN sets the virtual screen (default 1600x1200x24); SCALE sets
# QT_SCALE_FACTOR (default 1). With LOOK=1 the windows keep the size the
# program gives them and the whole screen is saved as screen-*.png, to look
# at the layout on a given screen (for example SCREEN=1366x768x24 LOOK=1).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/ci}
out=${2:-docs}
program=$build/app/Duroridu
[ -x "$program" ] || { echo "make-screenshots: $program not found; build it first" >&2; exit 1; }
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "make-screenshots: $tool is missing" >&2; exit 1; }
done
mkdir -p "$out"

if [ -z "${MAKE_SCREENSHOTS_INNER:-}" ]; then
  # Again inside a virtual screen of its own, with a window manager.
  export MAKE_SCREENSHOTS_INNER=1
  exec xvfb-run -a -s "-screen 0 ${SCREEN:-1600x1200x24}" "$0" "$build" "$out"
fi

work=$(mktemp -d)
pids=()
# The program and the window manager end with the script.
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work" "${TMPDIR:-/tmp}/duroridu-screenshots"
}
trap cleanup EXIT

# A settings folder of its own: the file dialog keeps its history there,
# away from the user's.
export XDG_CONFIG_HOME=$work/config
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=${SCALE:-1}
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Waits for a window whose title is exactly $1 and prints its id.
window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "make-screenshots: no window \"$1\" (the screen is in $out/failed.png)" >&2
  import -window root "$out/failed.png"
  return 1
}
# Waits until no window titled $1 is on view.
gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  echo "make-screenshots: the window \"$1\" stayed" >&2
  return 1
}
# Clicks at a point of a window, in its logical pixels.
click() {
  local scale=${SCALE:-1}
  xdotool mousemove --window "$1" "$(awk "BEGIN{print int($2*$scale)}")" "$(awk "BEGIN{print int($3*$scale)}")" click 1
}
grab() {
  sleep 0.7  # let the window finish drawing
  import -window "$1" "$out/$2"
  echo "make-screenshots: $out/$2"
}

"$program" >"${SHOTS_LOG:-/dev/null}" 2>&1 &
pids+=($!)
main=$(window "Calculation of Canopy Structural Parameters")
# The examples under a steady name, so that the file name on view does not
# change from one run to the next.
examples=${TMPDIR:-/tmp}/duroridu-screenshots/canopy
rm -rf "$examples"
mkdir -p "$examples"
cp examples/maize.txt examples/poplar-walks.txt examples/photos/synthetic-fisheye.jpg "$examples/"

# Answers every "Too many headers!" question with No (the other lines are
# fine) that shows within a few seconds.
answer_no() {
  local box
  for _ in $(seq 20); do
    box=$(xdotool search --onlyvisible --name "^Confirm\$" 2>/dev/null | tail -1) || true
    if [ -n "$box" ]; then
      xdotool windowactivate --sync "$box" key Tab space  # to No, and press it
      sleep 0.3
      continue
    fi
    sleep 0.1
  done
}

# Reads a file as the user does: "Read Initial File", the file's name typed
# into the file dialog, the information box closed.
read_file() {
  xdotool windowactivate --sync "$main"
  click "$main" 176 62
  sleep 1
  xdotool key ctrl+a
  xdotool type --delay 5 "$1"
  xdotool key Return
  local box
  box=$(window "Information")
  xdotool windowactivate --sync "$box" key Return
  gone "Information"
  answer_no  # the questions come while the file is read
}
calculate() {
  xdotool windowactivate --sync "$main"
  click "$main" 176 88
  sleep 0.5
}

read_file "$examples/maize.txt"
calculate
grab "$main" main-window.png

xdotool windowactivate --sync "$main" key ctrl+r
report=$(window "Fit report")
if [ -n "${LOOK:-}" ]; then
  sleep 0.7
  import -window root "$out/screen-report.png"
else
  xdotool windowsize --sync "$report" 900 820
fi
grab "$report" fit-report-maize.png

read_file "$examples/poplar-walks.txt"
calculate
xdotool windowactivate --sync "$report"
grab "$report" fit-report-poplar.png
xdotool key Escape
gone "Fit report"

# The Photograph window: View > Photograph..., the example photo opened
# through the file dialog.
xdotool windowactivate --sync "$main" key alt+v
sleep 0.3
xdotool key p
photo=$(window "Photograph")
[ -n "${LOOK:-}" ] || xdotool windowsize --sync "$photo" 1180 700
xdotool windowactivate --sync "$photo" key alt+o
sleep 1
xdotool key ctrl+a
xdotool type --delay 5 "$examples/synthetic-fisheye.jpg"
xdotool key Return
sleep 2  # decoded and analysed on a worker
if [ -n "${LOOK:-}" ]; then
  import -window root "$out/screen-photograph.png"
fi
grab "$photo" photograph.png

# A rendered crop photo looking down, classified with the settings the help
# recommends (channel exg, facing down): rendered by make_fisheye_photo
# (built with -DDURORIDU_BUILD_TOOLS=ON, or named by MAKE_FISHEYE_PHOTO).
# The help shows it too, from its own folder.
render=${MAKE_FISHEYE_PHOTO:-$build/tools/make_fisheye_photo}
if [ -x "$render" ]; then
  "$render" --downward --facing=down --width=800 --height=600 "$examples/crop-down.jpg" >/dev/null
  xdotool windowactivate --sync "$photo" key alt+o
  sleep 1
  xdotool key ctrl+a
  xdotool type --delay 5 "$examples/crop-down.jpg"
  xdotool key Return
  sleep 2
  # Channel: exg, the ninth of the list; Facing: down; the classified view.
  xdotool windowactivate --sync "$photo" key alt+h Home
  for _ in 1 2 3 4 5 6 7 8; do xdotool key Down; sleep 0.1; done
  xdotool windowactivate --sync "$photo" key alt+i
  xdotool type --delay 50 "down"
  xdotool windowactivate --sync "$photo" key alt+c
  sleep 2
  grab "$photo" downward-classified.png
  [ "$out" = docs ] && cp docs/downward-classified.png help/downward-classified.png
else
  echo "make-screenshots: no make_fisheye_photo ($render): downward-classified.png not made" >&2
fi
xdotool windowactivate --sync "$photo" key Escape
gone "Photograph"

xdotool windowactivate --sync "$main" key F1
help=$(window "Duroridu Help")
[ -n "${LOOK:-}" ] || xdotool windowsize --sync "$help" 860 620
grab "$help" help-window.png
xdotool windowclose "$help" 2>/dev/null || xdotool key --window "$help" alt+F4

xdotool windowactivate --sync "$main" key alt+h
sleep 0.3
xdotool key a
about=$(window "About this Program")
grab "$about" about-box.png
xdotool windowactivate --sync "$about" key Return
gone "About this Program"
