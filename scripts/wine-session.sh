# wine-session.sh - sourced by the test and demo scripts: one Wine prefix and
# one X display for the whole run, booted once, torn down on every exit path.
#
#   wine_session_start [--headless] [--cdrom LETTER DIR]
#                                     sets WINEPREFIX, DISPLAY and friends;
#                                     --cdrom maps DIR (a mounted CD image) as
#                                     the CD-ROM drive LETTER (d, say)
#   wine_session_stop                 stops wineserver and Xvfb (also on exit)
#
# The prefix lives under $M42_WINE_ROOT (a fresh temporary folder unless set);
# the user's own ~/.wine is never touched.

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

m42_xvfb_pid=""

wine_session_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$m42_xvfb_pid" ]; then
    kill "$m42_xvfb_pid" >/dev/null 2>&1 || true
    wait "$m42_xvfb_pid" 2>/dev/null || true
    m42_xvfb_pid=""
  fi
  if [ -n "${M42_WINE_ROOT_OWNED:-}" ] && [ -d "${M42_WINE_ROOT:-}" ]; then
    rm -rf "$M42_WINE_ROOT"
  fi
}

# Starts Xvfb on the first free display number from 90 up.
m42_start_xvfb() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 "${M42_SCREEN:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
  m42_xvfb_pid=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  echo "wine-session: Xvfb did not start on :$n" >&2
  return 1
}

# Stops the prefix's server, waits until it is gone and starts a persistent
# one again.
m42_restart_wineserver() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p
}

# Maps `dir` as drive `letter` of type CD-ROM. Wine's mount manager reads the
# drive types when its services start, so the server is restarted after.
m42_map_cdrom() {
  local letter dir=$2
  letter=$(printf %s "${1%:}" | tr "[:upper:]" "[:lower:]")
  ln -sfn "$dir" "$WINEPREFIX/dosdevices/$letter:"
  wine reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /t REG_SZ /d cdrom /f >/dev/null 2>&1 </dev/null
  m42_restart_wineserver
}

wine_session_start() {
  local headless="" cdrom_letter="" cdrom_dir=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --headless) headless=1; shift ;;
      --cdrom) cdrom_letter=${2:?--cdrom needs LETTER DIR}; cdrom_dir=${3:?--cdrom needs LETTER DIR}; shift 3 ;;
      *) echo "wine-session: unknown option $1" >&2; return 2 ;;
    esac
  done
  if [ -z "${M42_WINE_ROOT:-}" ]; then
    M42_WINE_ROOT=$(mktemp -d /tmp/m42-wine.XXXXXX)
    export M42_WINE_ROOT_OWNED=1
  fi
  export M42_WINE_ROOT
  export WINEPREFIX="$M42_WINE_ROOT/prefix"
  trap wine_session_stop EXIT
  trap 'exit 130' INT TERM

  if [ -n "$headless" ] || [ -z "${DISPLAY:-}" ]; then
    m42_start_xvfb
    export M42_HEADLESS=1
  fi

  # One persistent server for the whole run, started before the prefix is
  # booted so that wineboot and every later program attach to it and no
  # helper process holds the caller's output pipe open.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  local try boot_log="$M42_WINE_ROOT/wineboot.log"
  for try in 1 2 3; do
    if wineboot --init >"$boot_log" 2>&1 </dev/null && [ -d "$WINEPREFIX/drive_c/windows" ]; then break; fi
    echo "wine-session: booting the prefix failed (try $try); wineboot's last words:" >&2
    tail -n 8 "$boot_log" | sed 's/^/  /' >&2
    [ "$try" = 3 ] && return 1
    # Start again from a fresh server: a failed boot can leave it stuck.
    sleep 2
    m42_restart_wineserver
  done
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null
  if [ -n "${M42_HEADLESS:-}" ]; then
    # No window manager under Xvfb: don't wait for one when a window closes.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 </dev/null
  fi
  # Japanese glyphs for the system's UI font on any code page, as a Japanese
  # font-linked Windows has them (message boxes and captions use Tahoma).
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ /d 'VL Gothic' /f >/dev/null 2>&1 </dev/null
  if [ -n "$cdrom_letter" ]; then m42_map_cdrom "$cdrom_letter" "$cdrom_dir"; fi
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}
