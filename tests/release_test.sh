#!/usr/bin/env bash
# A whole release archive as a player gets it, used as a player would: packed
# from the installer and the sample builder's data (the mod's folders and
# marker file), checked, extracted into a game folder that holds only the
# game (its path with blanks, as a Steam library's has; among its files an
# item and a critter that the mod replaces), then the install
# started through its starter from another folder with the typical answers
# (everything, Dravek's critters, the animations, the patch, the sounds,
# quit), and the uninstall after it with "y". After both the game folder must
# be as it was after the extraction, less the mod's folders and marker file,
# which the install removes.
#
# Arguments: SOURCE_DIR VERSION MAKE_SAMPLE KIND EXE WORK_DIR [WINE]
#   KIND linux: EXE is the static TOLM, started through install.sh and
#               uninstall.sh;
#   KIND windows: EXE is TOLM.EXE, started through INSTALL.BAT and
#               UNINSTALL.BAT by WINE's cmd.
set -uo pipefail
source_dir=$1 version=$2 make_sample=$3 kind=$4 exe=$5 work=$6 wine=${7:-}

farewell="All right! Now go have some fun with your new weapons!"
uninstalled="TOLM is uninstalled. The game is as it was!"

failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
stop() {
  echo "FAILED: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work" || stop "cannot make $work"

# The mod's data: the sample without the game's own files.
data=$work/data
"$make_sample" "$data" || stop "the sample builder failed"
rm "$data/Fallout2.exe" "$data/ddraw.ini"

contents=(-DKIND="$kind" -DVERSION="$version" -DEXE="$exe"
          -DSOURCE="$source_dir" -DDATA="$data")
cmake "${contents[@]}" -DOUT="$work/out" -DSTAGE="$work/stage" \
      -P "$source_dir/cmake/pack-release.cmake" >"$work/pack.log" 2>&1 ||
  { cat "$work/pack.log"; stop "packing the archive failed"; }
archives=("$work"/out/*)
[ ${#archives[@]} -eq 1 ] || stop "packing made ${#archives[@]} files"
archive=${archives[0]}
cmake "${contents[@]}" -DARCHIVE="$archive" -DWORK="$work/check" \
      -P "$source_dir/cmake/check-release.cmake" ||
  fail "the whole archive's layout"

# The player's game folder before the mod, and the folder the player starts
# the starters from.
game="$work/Steam Library/Fallout 2"
"$make_sample" "$game" || stop "the sample builder failed"
rm -rf "$game/waa" "$game/critters" "$game/sounds" "$game/fallout2.tolm"
# The game's own copies of an item and a critter that the mod replaces.
mkdir -p "$game/data/proto/items" "$game/data/proto/critters"
printf "the game's own item\r\n" >"$game/data/proto/items/00000001.PRO"
printf "the game's own critter\r\n" >"$game/data/proto/critters/00000002.PRO"
elsewhere=$work/elsewhere
mkdir "$elsewhere"

case "$kind" in
  linux) tar -xzf "$archive" -C "$game" || stop "tar cannot extract $archive" ;;
  windows) unzip -q "$archive" -d "$game" || stop "unzip cannot extract $archive" ;;
  *) stop "no release of the kind $kind" ;;
esac

# Every folder and file below the game folder: kind, permission bits, path
# and, for a file, its checksum.
snapshot() {
  (cd "$game" && find . -mindepth 1 -printf '%y %m %P\n' | sort -k3 |
     while read -r type mode path; do
       if [ "$type" = f ]; then
         echo "$type $mode $path $(md5sum <"$path" | cut -d' ' -f1)"
       else
         echo "$type $mode $path"
       fi
     done)
}
# The last line a run printed that is not empty, without CR and screen
# control sequences.
last_line() {
  sed -e 's/\r//g' -e 's/\x1b\[[0-9;]*[A-Za-z]//g' -e 's/\f//g' "$1" |
    grep -v '^[[:space:]]*$' | tail -n 1
}

snapshot >"$work/extracted.snap"
# The install removes the mod's folders and its marker file.
grep -v -E '^[a-z] [0-7]+ (waa|critters|sounds|fallout2\.tolm)( |/|$)' \
  "$work/extracted.snap" >"$work/expected.snap"

# The path Wine's programs see for a file of ours.
wine_path() {
  printf 'Z:%s' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | tr / '\\'
}

# Starts the starter $2 from the folder $1 with the answers $3; the run's
# output goes to $4.
start() {
  local from=$1 starter=$2 answers=$3 out=$4
  if [ "$kind" = linux ]; then
    (cd "$from" && printf "$answers" | "$starter") >"$out" 2>&1
  else
    (cd "$from" && printf "$answers" |
       "$wine" cmd /c "$(wine_path "$starter")") >"$out" 2>&1
  fi
}

if [ "$kind" = linux ]; then
  # The install by a path relative to the other folder; the uninstall by a
  # relative path from the folder above the game's, with a CDPATH that
  # names a folder holding one of the same name, as a player's may.
  install_from=$elsewhere
  install_starter="../Steam Library/Fallout 2/install.sh"
  decoy=$work/decoy
  mkdir -p "$decoy/Steam Library/Fallout 2"
  export CDPATH=$decoy
  uninstall_from=$work
  uninstall_starter="Steam Library/Fallout 2/uninstall.sh"
else
  install_from=$elsewhere
  install_starter="$game/INSTALL.BAT"
  uninstall_from=$elsewhere
  uninstall_starter="$game/UNINSTALL.BAT"
fi

start "$install_from" "$install_starter" 'a\nr\ny\ny\ny\nq\n' "$work/install.out"
status=$?
[ "$status" -eq 0 ] || fail "the install ended with status $status"
[ "$(last_line "$work/install.out")" = "$farewell" ] ||
  fail "the install does not end with the farewell line"
for entry in waa critters sounds fallout2.tolm; do
  [ ! -e "$game/$entry" ] || fail "the install left $entry"
done
[ -f "$game/TOLMBack.exe" ] && [ -d "$game/data/proto/items" ] ||
  fail "the install did not work in the game folder"
[ -z "$(ls -A "$elsewhere")" ] || fail "the install wrote into the folder it was started from"
if [ "$failed" -ne 0 ]; then
  echo "--- the install's output:"
  cat "$work/install.out"
fi

start "$uninstall_from" "$uninstall_starter" 'y\n' "$work/uninstall.out"
status=$?
[ "$status" -eq 0 ] || fail "the uninstall ended with status $status"
[ "$(last_line "$work/uninstall.out")" = "$uninstalled" ] ||
  fail "the uninstall does not end with \"$uninstalled\""
snapshot >"$work/uninstalled.snap"
if ! diff -u "$work/expected.snap" "$work/uninstalled.snap" >"$work/snap.diff"; then
  fail "after the uninstall the game folder is not as it was after the extraction, less the mod's folders (- expected, + found):"
  cat "$work/snap.diff"
fi
[ -z "$(ls -A "$elsewhere")" ] || fail "the uninstall wrote into the other folder"
[ -z "${decoy:-}" ] || [ -z "$(ls -A "$decoy/Steam Library/Fallout 2")" ] ||
  fail "the uninstall wrote into the folder that CDPATH names"
if [ "$failed" -ne 0 ]; then
  echo "--- the uninstall's output:"
  cat "$work/uninstall.out"
fi
exit "$failed"
