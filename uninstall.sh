#!/bin/sh
# Starts the installer's uninstall from the game's folder, where the archive
# put it.
cd "$(dirname "$0")" || exit 1
exec ./TOLM uninstall
