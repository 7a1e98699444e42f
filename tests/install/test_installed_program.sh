#!/usr/bin/env bash
# The program as a user gets it: `cmake --install` of the build tree into a fresh prefix lays out
# exactly the program's own files (no gateway, test or benchmark), its menu entry and metainfo pass
# their validators, and the menu entry's command starts the installed program, which reaches its
# first screen and loads its audio part from the installed folder.
# Usage: test_installed_program.sh <build dir> <application id> <audio part's folder under the prefix>
set -euo pipefail
build="$1"
app_id="$2"
audio_dir="$3"

work="$(realpath "$(mktemp -d)")"
pid=""
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [[ -s $work/stderr ]]; then
    echo "--- the program's error output:" >&2
    cat "$work/stderr" >&2
  fi
  exit 1
}

prefix="$work/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/tovra
  "$audio_dir/tovra-audio.so"
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
if ! diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort); then
  fail "the installed files are not the program's own (< missing, > not the program's)"
fi

desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
grep -qx "Icon=$app_id" "$desktop" || fail "the menu entry does not name the installed icons"
# Optional tools: scripts/setup installs both, a bare build machine may have neither.
if command -v desktop-file-validate >/dev/null; then
  report="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $report"
  [[ -z $report ]] || fail "desktop-file-validate: $report"
fi
if command -v appstreamcli >/dev/null; then
  # --strict fails on anything above a pedantic hint; validate-tree also checks that the metainfo's
  # launchable is the installed menu entry.
  appstreamcli validate --no-net --strict "$metainfo" >"$work/appstream" 2>&1 \
    && appstreamcli validate-tree --no-net "$work" >>"$work/appstream" 2>&1 \
    || fail "appstreamcli: $(cat "$work/appstream")"
fi

# Started as a desktop starts it: the menu entry's command, looked up on the PATH, in a fresh home
# (no stored session, so the first screen is the login screen, and the sound is on), without a
# session bus (the stored session goes to a file) and without the build tree's environment.
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
read -ra command <<<"$exec_line"
path="$prefix/bin:/usr/bin:/bin"
[[ $(PATH="$path" command -v "${command[0]}") == "$prefix/bin/tovra" ]] \
  || fail "the menu entry's command \"$exec_line\" is not the installed program"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
env -i PATH="$path" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
  "${command[@]}" 2>"$work/stderr" >/dev/null &
pid=$!

# The program loads its audio part only once its first frame is on the screen, to play the startup
# chime; that part in the process's memory is the sign of both, and it must be the installed one.
# A chime that could not play is logged ("TOVRA startup sound: ..."), so no need to wait longer.
plugin="$prefix/$audio_dir/tovra-audio.so"
for ((i = 0; i < 300; i++)); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its first screen"
  grep -qF "$plugin" "/proc/$pid/maps" && break
  grep -qF "TOVRA startup sound:" "$work/stderr" && break
  sleep 0.1
done
grep -qF "$plugin" "/proc/$pid/maps" || fail "no audio part from $plugin (or no first screen in 30 seconds)"
# Still running a moment later, with the part still loaded: a part that failed to load is unloaded
# again and named in the error output.
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended after its first screen"
grep -qF "$plugin" "/proc/$pid/maps" || fail "the audio part was unloaded again"
if grep -F "TOVRA audio:" "$work/stderr" >&2; then
  fail "the audio part did not load"
fi
echo "installed ${#expected[@]} files; the installed program reached its first screen and loaded $plugin"
