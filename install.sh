#!/bin/sh
# Starts the installer from the game's folder, where the archive put it.
# CDPATH is emptied, so that a relative path leads here and not to a
# folder of the same name that the player's CDPATH names.
CDPATH= cd "$(dirname "$0")" || exit 1
exec ./TOLM install
