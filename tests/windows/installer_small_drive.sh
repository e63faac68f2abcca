#!/usr/bin/env bash
# A small drive for the installer's tests: a 1 MiB tmpfs mounted beside the
# test run's Wine prefix and mapped to drive X:, for "not enough free space"
# and "disk full". Needs root (mount); without it nothing is mapped and the
# tests that need the drive skip themselves.
#
#   installer_small_drive.sh setup | cleanup
set -uo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "small drive: no WINEPREFIX (no Wine session for the run), no drive X:"
  exit 0
fi
dir="$WINEPREFIX/../small-drive"
link="$WINEPREFIX/dosdevices/x:"

cleanup() {
  rm -f "$link"
  if mountpoint -q "$dir" 2>/dev/null; then umount "$dir" || umount -l "$dir"; fi
  rmdir "$dir" 2>/dev/null || true
}

case "${1:-}" in
  setup)
    cleanup
    [ "$(id -u)" -eq 0 ] || { echo "small drive: not root, no drive X:"; exit 0; }
    mkdir -p "$dir"
    if ! mount -t tmpfs -o size=1m,mode=0777 tmpfs "$dir"; then
      echo "small drive: mount failed, no drive X:"
      rmdir "$dir" 2>/dev/null
      exit 0
    fi
    ln -s "$dir" "$link"
    echo "small drive: X: is a 1 MiB tmpfs at $dir"
    ;;
  cleanup)
    cleanup
    ;;
  *)
    echo "usage: $0 setup|cleanup" >&2
    exit 2
    ;;
esac
