# Sourced by the Windows test stage: a Wine prefix of its own in a temporary folder,
# and a running server, so that each Wine process starts in a fraction of a second.
# wine_start PREFIX_FOLDER, wine_stop. Every wait is bounded.

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

wine_start() {
  export WINEPREFIX="$1"
  timeout 180 wineboot -i </dev/null >/dev/null 2>&1
  timeout 60 wineserver -w
  wine_server_up
}

# A server started detached, with no pipe of ours held open by its helpers.
wine_server_up() {
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
}
