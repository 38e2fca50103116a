#!/usr/bin/env bash
# Installs what the build needs, builds everything, makes a demo rig of the
# emulated controller and runs DuovaultSetup on it.
#
#   bash scripts/demo.sh                 with a display: runs the program on
#                                        build/demo-rig until you quit it
#   bash scripts/demo.sh --screenshots   (also the default without a display)
#                                        runs it under Xvfb on a fresh rig,
#                                        takes pictures of its windows, ends
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
install_deps
build_tree "$root/build"
tool=$root/build/emulator/duovault-rig
program=$root/build/shell/DuovaultSetup

screenshots=0
[ "${1:-}" = "--screenshots" ] && screenshots=1
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && screenshots=1

# Qt wants a runtime folder of the user's own, mode 0700; a root shell or
# `sudo` has none, and Qt would say so on the error stream. The program then
# gets a private one.
private_runtime() {
    mkdir -p "$1"
    chmod 700 "$1"
    export XDG_RUNTIME_DIR=$1
}

if [ "$screenshots" -eq 0 ]; then
    [ -n "${XDG_RUNTIME_DIR:-}" ] || private_runtime "$root/build/demo-runtime"
    rig=${DUOVAULT_RIG:-$root/build/demo-rig}
    [ -d "$rig" ] || "$tool" create "$rig" plain-beside
    "$tool" show "$rig"
    cat <<EOF

DuovaultSetup runs on the demo rig $rig.
Change the rig from another terminal while it runs, for example:
  $tool unplug $rig 0 1        take a member disk out of the RAID 1 volume
  $tool plug $rig 0 1          put a disk back into port 1 (it comes back free)
  $tool fail $rig 0 0 1        mark member 1 of the volume in slot 0 missing
  $tool restore $rig 0 0 1     bring it back
  $tool rebuild $rig 0 0 40    show that volume rebuilding at 40 %
  $tool show $rig              what the rig holds now
The program notices within six seconds: a pop-up, the tray icon, a line in the event log.
Quit with the tray menu's Quit (or the close button when the desktop has no tray).
EOF
    DUOVAULT_RIG=$rig exec "$program" "$@"
fi

# ---- Without a display: run under Xvfb and take pictures ---------------------
shots=$root/build/demo-shots
work=$root/build/demo-run
rm -rf "$shots" "$work"
mkdir -p "$shots" "$work/program"
# A private copy of the program (its event log and RK.cfg go beside it) and a
# fresh rig (which also holds its instance lock), so that nothing earlier or
# running elsewhere shows up in the pictures.
cp "$program" "$work/program/"
"$tool" create "$work/rig" plain-beside >/dev/null
private_runtime "$work/runtime"

cat >"$work/session.sh" <<'EOF'
#!/usr/bin/env bash
# Runs inside Xvfb: drives DuovaultSetup with the mouse and takes pictures.
set -euo pipefail
work=$1 shots=$2 tool=$3
# A system tray at the bottom right of the screen, for the program's icon.
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 \
    --transparent false --tint 0x303030 >/dev/null 2>&1 &
sleep 1
DUOVAULT_RIG=$work/rig "$work/program/DuovaultSetup" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Duovault$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
settle() { sleep 1; }
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$1"; echo "  $shots/$1"; }
screen() { import -window root "$shots/$1"; echo "  $shots/$1"; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; settle; }
visible_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
# Waits (a minute at most) for a window more than `before` held, then takes
# a picture of the screen. The monitor looks every six seconds.
popup_shot() {
    for _ in $(seq 60); do
        [ "$(visible_windows)" -gt "$before" ] && break
        sleep 1
    done
    settle
    screen "$1"
}

echo "Pictures:"
settle
shot 1-information.png
click 83 189; shot 2-configuration.png
click 83 255; shot 3-event-log.png
click 83 123
click 730 18; screen 4-about.png          # the about button
click 427 338                             # the about box's OK
before=$(visible_windows)
"$tool" unplug "$work/rig" 0 1 >/dev/null
popup_shot 5-popup-disk-unplugged.png
click 427 338                             # the pop-up's OK
shot 6-information-degraded.png
click 83 255; shot 7-event-log-after-unplug.png
# Normal on the degraded mirror: Apply, Yes. The page shows at once what the
# controller holds now, with its controls off until the monitor has read it
# too (its next cycle); that cycle also reports the deleted volume.
click 83 189
click 220 378                             # Normal
before=$(visible_windows)
xdotool mousemove --window "$window" 630 440 click 1; sleep 0.5   # Apply
xdotool key alt+y; sleep 0.3              # the confirmation's Yes
shot 8-configuration-applied.png
popup_shot 9-popup-raid-deleted.png
click 427 338                             # the pop-up's OK
shot 10-configuration-after-apply.png
click 696 18                              # the close button hides the window into the tray
xdotool mousemove 1012 757 click 3; settle # the tray icon's menu
import -window root -crop 320x160+704+608 +repage "$shots/11-tray-menu.png"; echo "  $shots/11-tray-menu.png"
xdotool key q                             # &Quit
for _ in $(seq 20); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
EOF
chmod +x "$work/session.sh"
echo "Running DuovaultSetup under Xvfb on the rig $work/rig ..."
xvfb-run -a -s "-screen 0 1024x768x24" "$work/session.sh" "$work" "$shots" "$tool"
echo "The pictures are in $shots/ (the event log and RK.cfg of this run in $work/program/)."
