@ECHO OFF
REM Undoes the installation, from the folder this file lies in, the game's folder.
CD /D "%~dp0"
TOLM.EXE uninstall
