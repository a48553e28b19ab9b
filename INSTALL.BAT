@ECHO OFF
REM Starts the installer from the folder this file lies in, the game's folder.
CD /D "%~dp0"
TOLM.EXE install
