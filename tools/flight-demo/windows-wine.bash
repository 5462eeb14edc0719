# Sourced by the flight demo's Windows scripts (windows-radio-check,
# windows-circuit) once `me` (the script's name, for its messages), `folder`
# (the AvrelATC plug-in folder flown) and `out` are set: the Wine prefix
# (AVREL_WINEPREFIX, as scripts/windows-tree takes it, else WINEPREFIX, else
# ${XDG_CACHE_HOME:-~/.cache}/avrel/wine)
# with its server running, this machine's files as a Windows program names
# them, the cores started from that folder, and the service stand-in on the
# Linux side.

export WINEPREFIX=${AVREL_WINEPREFIX:-${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/avrel/wine}} WINEDEBUG=-all WINEARCH=win64
unset DISPLAY AVREL_CORE_PATH AVREL_ASSETS
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -f "$WINEPREFIX/system.reg" ] || { echo "$me: no Wine prefix at $WINEPREFIX" >&2; exit 2; }
"$wineserver" -p60 || [ $? -eq 2 ]

# A Windows program names a file of this machine as Z:\...
windows_path() { printf 'Z:%s' "$(realpath -m "$1")" | tr / '\\'; }
# The cores started from this plug-in folder (Wine shows a program's Windows path as its command line).
# Either separator between the folders, as the plug-in may join them.
core_pattern=$(python3 -c 'import re, sys; print(r"[\\/]".join(re.escape(p) for p in sys.argv[1].split("\\")))' \
  "$(windows_path "$folder/Resources/win/AvrelCore.exe")")
core_pids() { pgrep -if "$core_pattern" || true; }
# Waits up to $1 seconds for no core of this folder to be left.
cores_gone() {
  local deadline=$((SECONDS + $1))
  while [ -n "$(core_pids)" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
if [ -n "$(core_pids)" ]; then
  echo "$me: a core of $folder runs already: $(core_pids)" >&2
  exit 1
fi
# The plug-in and the core keep their files in the prefix's roaming known folder
# (AVREL_WINE_DATA_FOLDER: where a caller pointed that folder).
data=${AVREL_WINE_DATA_FOLDER:-$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/AvrelATC}

# The service stand-in with the options given; sets standin_pid and port (the
# caller's exit trap ends it).
start_standin() {
  # There before the peer starts: the wait below reads it from its first pass.
  : >"$out/standin.out"
  python3 "$root/tools/service-standin/service_standin.py" --port 0 "$@" > "$out/standin.out" 2> "$out/standin.err" &
  standin_pid=$!
  port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$out/standin.out")
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "$me: the service stand-in did not start" >&2; exit 1; }
}
