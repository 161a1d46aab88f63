#!/usr/bin/env bash
# headless-session.sh - a throw-away desktop for the desktop program's tests and
# screenshots on a machine without a display.
#
# Starts, each as its own process whose PID it keeps:
#   Xvfb (free display number), a private session D-Bus, dbus-monitor recording
#   notifications / tray / portal traffic, a tray host, a notification service,
#   optionally a fake desktop portal with a colour scheme;
# then runs COMMAND (env: DISPLAY, DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=xcb,
# XDG_RUNTIME_DIR, GUI_OUT, GUI_SHOT), takes a screenshot after --delay seconds,
# waits for COMMAND (killed after --timeout), and stops everything it started,
# by PID, in reverse order. Exit status: COMMAND's (124 when it was killed).
#
# usage: headless-session.sh [options] -- COMMAND [ARGS...]
#   --out DIR           logs and pictures (default: a new /tmp/gui-session.XXXX)
#   --shot FILE.png     screenshot of the whole screen after --delay s (default DIR/screen.png)
#   --window REGEX      also save DIR/window.png: only the window whose title matches
#   --delay S           seconds after COMMAND starts before the screenshots (default 3)
#   --no-shot           take no screenshot (e.g. a test binary that exits quickly)
#   --timeout S         kill COMMAND after S seconds (default 120)
#   --size WxH          screen size (default 1280x800)
#   --tray MODE         xfce  : xfce4-panel systray at the bottom of the screen, a real
#                               StatusNotifierItem + XEmbed host (default)
#                       xembed: trayer, XEmbed only (Qt then shows showMessage() as its own
#                               balloon and sends nothing to D-Bus)
#                       sni   : fake StatusNotifierWatcher; no icon on screen, the icon is
#                               saved as DIR/sni-icon-latest.png and menu labels logged
#                       none  : no tray (isSystemTrayAvailable() is false, showMessage() is dropped)
#   --notify MODE       daemon: Debian's notification-daemon draws the bubbles (default)
#                       fake  : a recorder answers org.freedesktop.Notifications
#                       none
#   --color-scheme X    dark|light|none: a fake org.freedesktop.portal.Settings answers
#                       org.freedesktop.appearance color-scheme
#
# Records: DIR/dbus-monitor.log (every Notify, SNI registration, portal call),
#          DIR/desktop-bus.jsonl (what the fakes saw), DIR/command.log, DIR/*.log.
# Debian packages: xvfb x11-utils xdotool imagemagick dbus-daemon dbus-bin
#   + xfce4-panel (--tray xfce) | trayer (--tray xembed) + notification-daemon (--notify daemon)
#   + python3-gi (the fakes; they run with /usr/bin/python3, not a pyenv python3).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out='' shot='' window='' delay=3 timeout=120 size=1280x800 tray=xfce notify=daemon scheme='' noshot=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --shot) shot=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --no-shot) noshot=1; shift ;;
    --timeout) timeout=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --tray) tray=$2; shift 2 ;;
    --notify) notify=$2; shift 2 ;;
    --color-scheme) scheme=$2; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [options] -- COMMAND [ARGS...]" >&2; exit 2; }

need=(Xvfb:xvfb dbus-daemon:dbus-daemon dbus-monitor:dbus-bin)
# screenshots of the screen need imagemagick and xdotool; a command that saves its own pictures does not
[[ $noshot == 0 ]] && need+=(import:imagemagick xdotool:xdotool)
[[ $tray == xembed ]] && need+=(trayer:trayer xwininfo:x11-utils)
[[ $tray == xfce ]] && need+=(xfce4-panel:xfce4-panel)
[[ $notify == daemon ]] && need+=(/usr/lib/notification-daemon/notification-daemon:notification-daemon)
missing=()
for n in "${need[@]}"; do command -v "${n%%:*}" >/dev/null 2>&1 || missing+=("${n##*:}"); done
if [[ $tray == sni || $notify == fake || -n $scheme ]] && ! /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  missing+=(python3-gi)
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "missing Debian packages: apt-get install -y ${missing[*]}" >&2
  exit 2
fi

out=${out:-$(mktemp -d /tmp/gui-session.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
shot=${shot:-$out/screen.png}
export XDG_RUNTIME_DIR=$out/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

pids=()      # everything started here, stopped in reverse order
names=()
started() { pids+=("$1"); names+=("$2"); }
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    if kill -0 "${pids[i]}" 2>/dev/null; then
      kill "${pids[i]}" 2>/dev/null
      for _ in $(seq 20); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
      kill -0 "${pids[i]}" 2>/dev/null && kill -9 "${pids[i]}" 2>/dev/null
    fi
  done
  wait 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM
log() { printf '[headless-session %s] %s\n' "$(date +%T)" "$*" >&2; }
wait_for() { # wait_for SECONDS COMMAND...
  local n=$(( $1 * 10 )); shift
  for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# 1. X server on a free display number (-displayfd writes the number when ready)
: > "$out/display"
Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp 9>"$out/display" >"$out/xvfb.log" 2>&1 &
started $! Xvfb
wait_for 10 test -s "$out/display" || { log "Xvfb did not start: $(cat "$out/xvfb.log")"; exit 1; }
DISPLAY=:$(tr -d "\n" < "$out/display"); export DISPLAY
log "Xvfb on $DISPLAY"

# 2. session bus (+ the panel's private config, so nothing in ~ is read or written)
cfg=$out/xdg-config
if [[ $tray == xfce ]]; then
  mkdir -p "$cfg/xfce4/xfconf/xfce-perchannel-xml"
  cat > "$cfg/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
EOF
fi
: > "$out/bus-address"
# --nofork: the daemon stays our child, so it can be stopped and reaped by its PID
dbus-daemon --session --nofork --nopidfile --print-address=8 \
  8>"$out/bus-address" >"$out/dbus-daemon.log" 2>&1 &
started $! dbus-daemon
wait_for 10 test -s "$out/bus-address" || { log "dbus-daemon failed: $(cat "$out/dbus-daemon.log")"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$out/bus-address"); export DBUS_SESSION_BUS_ADDRESS
log "session bus $DBUS_SESSION_BUS_ADDRESS"
has_name() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
               org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'; }

# 3. record the desktop traffic
dbus-monitor --session "interface='org.freedesktop.Notifications'" \
  "interface='org.kde.StatusNotifierWatcher'" "interface='org.freedesktop.portal.Settings'" \
  >"$out/dbus-monitor.log" 2>&1 &
started $! dbus-monitor

# 4. fakes (one process for the watcher, the notification recorder and the portal)
fake_args=()
[[ $tray == sni ]] && fake_args+=(--watcher)
[[ $notify == fake ]] && fake_args+=(--notifications)
[[ -n $scheme ]] && fake_args+=(--color-scheme "$scheme")
if [[ ${#fake_args[@]} -gt 0 ]]; then
  /usr/bin/python3 "$here/fake_desktop_bus.py" --dir "$out" "${fake_args[@]}" >"$out/fake.log" 2>&1 &
  started $! fake_desktop_bus
  wait_for 10 grep -q ready "$out/fake.log" || { log "fake_desktop_bus failed: $(cat "$out/fake.log")"; exit 1; }
fi

# 5. notification daemon (draws bubbles at the top right)
if [[ $notify == daemon ]]; then
  NO_AT_BRIDGE=1 /usr/lib/notification-daemon/notification-daemon >"$out/notification-daemon.log" 2>&1 &
  started $! notification-daemon
  wait_for 10 has_name org.freedesktop.Notifications || log "warning: notification-daemon did not take its name"
fi

# 6. tray host; the command must start after it, Qt decides once per process
case $tray in
  xembed)
    trayer --edge top --align right --widthtype pixel --width 160 --heighttype pixel --height 28 \
      --SetDockType true --transparent false >"$out/trayer.log" 2>&1 &
    started $! trayer
    wait_for 10 sh -c 'xwininfo -root -tree | grep -q "(\"panel\" \"trayer\")"' || log "warning: trayer not seen"
    sleep 0.3 ;;
  xfce)
    # xfconfd would be bus-activated as the bus's child; started here it is ours to stop
    XDG_CONFIG_HOME=$cfg /usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd >"$out/xfconfd.log" 2>&1 &
    started $! xfconfd
    wait_for 10 has_name org.xfce.Xfconf || log "warning: xfconfd did not take its name"
    NO_AT_BRIDGE=1 XDG_CONFIG_HOME=$cfg xfce4-panel --disable-wm-check >"$out/xfce4-panel.log" 2>&1 &
    started $! xfce4-panel
    wait_for 20 sh -c 'dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered | grep -q "boolean true"' \
      || log "warning: xfce4-panel's StatusNotifier host not seen" ;;
  sni|none) ;;
  *) log "unknown --tray $tray"; exit 2 ;;
esac

# 7. the command
log "running: $* (screenshot after ${delay}s, timeout ${timeout}s, out $out)"
GUI_OUT=$out GUI_SHOT=$here/shot.sh QT_QPA_PLATFORM=xcb \
  "$@" >"$out/command.log" 2>&1 &
cmd=$!
started $cmd command
t0=$(date +%s.%N)
shot_taken=$noshot killed=0
while kill -0 $cmd 2>/dev/null; do
  now=$(date +%s.%N)
  if [[ $shot_taken == 0 ]] && awk -v a="$now" -v b="$t0" -v d="$delay" 'BEGIN{exit !(a-b>=d)}'; then
    "$here/shot.sh" "$shot" && log "screenshot $shot"
    if [[ -n $window ]]; then "$here/shot.sh" "$out/window.png" "$window" && log "window screenshot $out/window.png"; fi
    shot_taken=1
  fi
  if awk -v a="$now" -v b="$t0" -v d="$timeout" 'BEGIN{exit !(a-b>=d)}'; then
    log "timeout: stopping command"; killed=1; kill $cmd; sleep 1; kill -9 $cmd 2>/dev/null; break
  fi
  sleep 0.1
done
wait $cmd; rc=$?
[[ $killed == 1 ]] && rc=124
[[ $shot_taken == 0 ]] && log "command ended before ${delay}s: no screenshot taken (use a larger --quit-after or a smaller --delay)"
sleep 0.3   # let dbus-monitor flush
n=$(grep -c 'member=Notify$' "$out/dbus-monitor.log" 2>/dev/null); n=${n:-0}
log "command exit $rc; Notify calls on the bus: $n; logs in $out"
exit $rc
