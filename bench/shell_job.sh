#!/bin/sh
# The installer's main job done by hand with cp, dd, sed and rm, in the game
# folder given: everything, the common and Dravek's critters, the animation
# files, the backup and the four patch bytes, the ddraw.ini entry, the sounds,
# then removing the archive's folders and marker file. The benchmark times
# the installer against this.
set -e
here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
mkdir -p data/proto/items data/proto/critters data/sound/sfx
cp -p waa/all/* data/proto/items/
cp -p critters/base/* data/proto/critters/
cp -p critters/dravek/* data/proto/critters/
cp -p waa/anims/00000143.PRO waa/anims/00000287.PRO waa/anims/00000522.PRO \
  data/proto/items/
[ -e TOLMBack.exe ] || cp -p Fallout2.exe TOLMBack.exe
printf '\004' | dd of=Fallout2.exe bs=1 seek=430034 conv=notrunc status=none
printf '\005' | dd of=Fallout2.exe bs=1 seek=430054 conv=notrunc status=none
printf '\004' | dd of=Fallout2.exe bs=1 seek=430069 conv=notrunc status=none
printf '\005' | dd of=Fallout2.exe bs=1 seek=430084 conv=notrunc status=none
sh "$here/sed_rewrite.sh" ddraw.ini
cp -p sounds/sound/sfx/* data/sound/sfx/
rm -rf critters waa sounds
rm -f fallout2.tolm
