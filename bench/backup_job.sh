#!/bin/sh
# The installer's main job over a game that already has files of other mods,
# done by hand: first a copy (cp -p) of each original that the job's copies
# will overwrite, and of ddraw.ini, into TOLMBack/1 under its path in the
# game folder; then the job itself (shell_job.sh). The benchmark times the
# installer against this.
set -e
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
backup=TOLMBack/1
names=TOLMBack/names
mkdir -p "$backup"
# save TARGET SOURCE...: the files of TARGET that a file of a SOURCE folder
# will overwrite.
save() {
  target=$1
  shift
  [ -d "$target" ] || return 0
  for source in "$@"; do ls "$source"; done | sort -u >"$names"
  ls "$target" | sort | comm -12 "$names" - | sed "s|^|$target/|" |
    xargs -r cp -p --parents -t "$backup"
}
save data/proto/items waa/all waa/anims
save data/proto/critters critters/base critters/dravek
save data/sound/sfx sounds/sound/sfx
rm -f "$names"
cp -p ddraw.ini "$backup/"
sh "$here/shell_job.sh" .
