#!/bin/sh
# The ddraw.ini rewrite done by sed, for a player of Dravek's RP: drops the
# marker and the known entry lines, puts the marker and the entry below each
# [Main] line, each line keeping its own line break.
exec sed -i \
  -e '/^;This line added by TOLM!\r\?$/d' \
  -e '/^ExtraCRC=0xe348e17f\r\?$/d' \
  -e '/^ExtraCRC=0xe75aa121\r\?$/d' \
  -e '/^ExtraCRC=0xeb26b9d7\r\?$/d' \
  -e 's/^\[Main\]\(\r\?\)$/&\n\1\n;This line added by TOLM!\1\nExtraCRC=0xe75aa121\1\n\1/' \
  "$1"
