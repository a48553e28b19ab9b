#!/usr/bin/env bash
# tools/try-sample with the typical answers piped in: everything, Dravek's
# critters, the animations, the patch, the sounds, quit. Its report must tell
# what the run changed in the sample game folder.
# Arguments: the folder holding TOLM, install.sh and tolm_make_sample; a
# folder for the sample game.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
report=$(printf 'a\nr\ny\ny\ny\nq\n' |
         bash "$here/../tools/try-sample" --no-build --build-dir "$1" --game-dir "$2" 2>&1)
status=$?
failed=0
expect() {
  if ! grep -qF -- "$1" <<<"$report"; then
    echo "report lacks: $1"
    failed=1
  fi
}
[ "$status" -eq 0 ] || { echo "try-sample ended with status $status"; failed=1; }
expect "All right! Now go have some fun with your new weapons!"
expect "=== What the installer changed in $2 ==="
# waa/all, then the three animation files, one of them new.
expect "  data/proto/items/: 7 files: 00000001.PRO 00000016.PRO 00000017.PRO ... 00000287.PRO 00000522.PRO"
# The common critters, then Dravek's.
expect "  data/proto/critters/: 4 files: 00000001.PRO 00000002.PRO 00000003.PRO 00000004.PRO"
expect "  data/sound/sfx/: 2 files: WAE1XXX1.ACM WAE1XXX2.ACM"
expect "  the game folder itself: 1 file: TOLMBack.exe"
expect "Fallout2.exe: 4 bytes changed (size 430336 before, 430336 after):"
expect "  offset 0x68FD2 (430034): 0x90 -> 0x04"
expect "  offset 0x68FE6 (430054): 0x90 -> 0x05"
expect "  offset 0x68FF5 (430069): 0x90 -> 0x04"
expect "  offset 0x69004 (430084): 0x90 -> 0x05"
# The entry below [Main], CRLF kept.
entry="ddraw.ini: 4 lines added, 0 removed (line breaks: 7 CRLF before, 11 CRLF after):
  + 3: (empty line)
  + 4: ;This line added by TOLM!
  + 5: ExtraCRC=0xe75aa121
  + 6: (empty line)"
if [[ "$report" != *"$entry"* ]]; then
  echo "report lacks the ddraw.ini entry"
  failed=1
fi
# The archive's folders, as many files as the sample builder lays out.
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
"$1/tolm_make_sample" "$sample/game" || { echo "tolm_make_sample failed"; failed=1; }
for folder in critters sounds waa; do
  count=$(find "$sample/game/$folder" -type f | wc -l)
  [ "$count" -gt 0 ] || { echo "the sample game has no $folder/"; failed=1; }
  expect "  folder $folder/ with $count files"
done
expect "  file fallout2.tolm"
if [ "$failed" -ne 0 ]; then
  echo "--- the report:"
  echo "$report"
fi
exit "$failed"
