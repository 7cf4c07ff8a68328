#!/usr/bin/env bash
# Runs a command on a throw-away X11 desktop and removes the desktop afterwards:
#   scripts/desktop-session.sh [--monitors one|two] [--sound pulseaudio|pipewire] [--reuse] [--] command [args...]
# The desktop: Xvfb on a free display, openbox, a session D-Bus with the accessibility bus switched
# on, and a sound server with a float32 48 kHz stereo null output "nuv" as the default sink. The command
# gets DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, XDG_RUNTIME_DIR and NUV_DESKTOP_SESSION
# (the monitor layout); the script exits with the command's status.
#   --monitors one  one 1920x1080 monitor (the default)
#   --monitors two  also a 1280x1024 monitor left of and above the primary (global -1280,-400)
#   --sound pulseaudio  PulseAudio (the default)
#   --sound pipewire    PipeWire with WirePlumber and its PulseAudio server
#   --reuse         when already inside a session with this layout and sound, just run the command there
#
# Everything the desktop runs lives in one process group of its own, led by a keeper that holds the
# read end of a pipe from this script: when the script ends in any way (its command done, a signal,
# or SIGKILL from a test runner's time-out) the pipe closes and the keeper kills the group.
# shellcheck disable=SC2317  # the stop functions run from traps
set -euo pipefail

usage() { sed -n '2,12s/^# \{0,1\}//p' "$0"; }
die() { echo "desktop-session: $*" >&2; exit 2; }

# ---- The keeper: starts the desktop, then waits for the pipe on its standard input to close.
serve() {
  dir=$1 services=() display=
  local layout=$2 sound=$3
  # Services log to a file; fd 6 keeps the script's standard error for a failed start.
  exec 6>&2 3</dev/null >>"$dir/log" 2>&1
  stop_group() {
    trap '' TERM INT HUP
    if [[ ! -e $dir/ready ]]; then
      echo "desktop-session: the desktop did not start:" >&6
      tail -n 20 "$dir/log" >&6
    fi
    kill -TERM 0 2>/dev/null || true
    # Give the services three seconds to leave on their own. An X server that had to be killed
    # leaves its socket and lock behind.
    (sleep 3; kill -KILL "${services[@]}") 2>/dev/null &
    wait "${services[@]}" 2>/dev/null || true
    [[ -n $display && -e /tmp/.X11-unix/X${display#:} ]] && rm -f "/tmp/.X11-unix/X${display#:}" "/tmp/.X${display#:}-lock"
    rm -rf "$dir"
    kill -KILL 0
  }
  trap stop_group EXIT TERM INT HUP

  # A private runtime folder: the accessibility bus and PulseAudio put their sockets there
  # (PulseAudio runs as root only with one of its own).
  export XDG_RUNTIME_DIR="$dir/run" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  export PULSE_SERVER="unix:$dir/run/pulse/native"
  # shellcheck disable=SC2174  # $dir exists: only the new folders need the mode
  mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$dir/home"

  # Xvfb picks a free display and writes its number once it accepts connections. -noreset keeps
  # the monitors: the server would otherwise forget them whenever its last client leaves.
  local width=1920 height=1080
  [[ $layout == two ]] && width=3200 height=1480
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 5 -screen 0 "${width}x${height}x24" -dpi 96 -nolisten tcp -noreset \
    5>"$dir/displayfd" <&3 &
  services+=($!)
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" <&3 &
  services+=($!)
  local sink="sink_name=nuv format=float32le rate=48000 channels=2"
  if [[ $sound == pipewire ]]; then
    # Its PulseAudio server listens on the same socket; the output is made through it once it runs.
    HOME="$dir/home" pipewire <&3 &
    services+=($!)
    HOME="$dir/home" wireplumber <&3 &
    services+=($!)
    HOME="$dir/home" pipewire-pulse <&3 &
    services+=($!)
  else
    # Anonymous access spares clients a cookie.
    HOME="$dir/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 -L "module-null-sink $sink" \
      -L "module-native-protocol-unix auth-anonymous=1" <&3 &
    services+=($!)
  fi

  local number
  read -r -t 20 number <"$dir/displayfd" || { echo "Xvfb did not start"; return 1; }
  display=":$number"
  export DISPLAY=$display
  if [[ $layout == two ]]; then
    xrandr --setmonitor '*primary' 1920/508x1080/286+1280+400 screen
    xrandr --setmonitor left 1280/338x1024/270+0+0 none
  fi
  openbox --sm-disable <&3 &
  services+=($!)

  # The accessibility bus is started by the session bus on the first request for it; toolkits
  # that wait for org.a11y.Status IsEnabled only then expose their trees.
  wait_for "the session bus" dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId
  wait_for "the accessibility bus" dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
  wait_for "the sound server" pactl info
  if [[ $sound == pipewire ]]; then
    # shellcheck disable=SC2086  # the sink's arguments are words
    pactl load-module module-null-sink $sink >/dev/null
    wait_for "the null output" sh -c 'pactl list short sinks | grep -qw nuv'
  fi
  pactl set-default-sink nuv
  wait_for "openbox" wm_running

  cat >"$dir/env" <<EOF
export DISPLAY='$DISPLAY' DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'
export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' PULSE_SERVER='$PULSE_SERVER'
export NUV_DESKTOP_SESSION='$layout' NUV_DESKTOP_SOUND='$sound' NUV_DESKTOP_GROUP='$$'
EOF
  touch "$dir/ready"
  # Anything (or nothing) arriving on the pipe is ignored; its end is the signal to stop.
  while read -r _; do :; done
}

wm_running() { xprop -root -notype _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# Runs a readiness probe (a command) until it succeeds, for up to 20 seconds.
wait_for() {
  local what=$1 deadline=$((${EPOCHREALTIME%.*} + 20))
  shift
  while ((${EPOCHREALTIME%.*} < deadline)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "$what did not start"
  return 1
}

if [[ ${1:-} == --serve ]]; then
  serve "$2" "$3" "$4"
  exit
fi

# ---- The script: options, the keeper, then the command.
layout=one sound=pulseaudio reuse=0
while (($#)); do
  case $1 in
    --monitors) (($# >= 2)) || die "--monitors needs one or two"; layout=$2; shift 2 ;;
    --monitors=*) layout=${1#*=}; shift ;;
    --sound) (($# >= 2)) || die "--sound needs pulseaudio or pipewire"; sound=$2; shift 2 ;;
    --sound=*) sound=${1#*=}; shift ;;
    --reuse) reuse=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) break ;;
  esac
done
[[ $layout == one || $layout == two ]] || die "--monitors takes one or two, not '$layout'"
[[ $sound == pulseaudio || $sound == pipewire ]] || die "--sound takes pulseaudio or pipewire, not '$sound'"
(($#)) || { usage >&2; exit 2; }
if ((reuse)) && [[ ${NUV_DESKTOP_SESSION:-} == "$layout" && ${NUV_DESKTOP_SOUND:-pulseaudio} == "$sound" && -n ${DISPLAY:-} ]]; then
  exec "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/nuv-desktop.XXXXXX")
keeper_pid=
stop() {
  if [[ -n $keeper_pid ]]; then
    exec {keeper}>&-
    wait "$keeper_pid" 2>/dev/null || true
    keeper_pid=
  fi
  rm -rf "$dir"
}
trap stop EXIT

# The keeper leads a session of its own, so a signal or kill aimed at this script's process group
# (a terminal's ^C, a test runner's time-out) reaches it only through the pipe.
exec {keeper}> >(exec setsid -w "$0" --serve "$dir" "$layout" "$sound")
keeper_pid=$!

# The keeper removes the folder when it gives up (saying why); every step has its own time-out.
until [[ -e $dir/ready ]]; do
  [[ -d $dir ]] || exit 2
  sleep 0.05
done
# shellcheck source=/dev/null
source "$dir/env"
export XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY NO_AT_BRIDGE
export GTK_A11Y=atspi GSETTINGS_BACKEND=memory QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The command runs in the background so that a signal to this script is handled at once; a
# non-interactive shell starts background commands with ^C ignored, which env undoes.
# setpriv ends the command with the script, should the script itself be killed.
command_pid=
on_signal() {
  trap - INT TERM HUP
  if [[ -n $command_pid ]]; then
    kill -TERM "$command_pid" 2>/dev/null || true
    wait "$command_pid" 2>/dev/null || true
  fi
  stop
  exit $((128 + $1))
}
trap 'on_signal 2' INT
trap 'on_signal 15' TERM
trap 'on_signal 1' HUP
exec 4<&0
env --default-signal=INT,QUIT setpriv --pdeathsig KILL "$@" <&4 4<&- {keeper}>&- &
command_pid=$!
exec 4<&-
status=0
wait "$command_pid" || status=$?
exit "$status"
