# What each release archive holds at its top, besides the mod's data:
# the installer's files, of which the first is the built executable and the
# others come from the project's folder. Included with KIND (windows or
# linux) and VERSION set; sets
#   TOLM_RELEASE_NAME      the archive's file name
#   TOLM_RELEASE_TAR       the flags and the format of `cmake -E tar`
#   TOLM_RELEASE_FILES     the installer's files
#   TOLM_RELEASE_RUNNABLE  those that need their run bits
#   TOLM_RELEASE_CRLF      those with Windows line breaks (the others with
#                          line breaks have Unix ones)

if(KIND STREQUAL "windows")
  set(TOLM_RELEASE_NAME TOLM-${VERSION}.zip)
  set(TOLM_RELEASE_TAR cf zip)
  set(TOLM_RELEASE_FILES TOLM.EXE INSTALL.BAT UNINSTALL.BAT README.TXT)
  set(TOLM_RELEASE_RUNNABLE "")
  set(TOLM_RELEASE_CRLF INSTALL.BAT UNINSTALL.BAT README.TXT)
elseif(KIND STREQUAL "linux")
  set(TOLM_RELEASE_NAME TOLM-${VERSION}-linux-x86_64.tar.gz)
  set(TOLM_RELEASE_TAR czf gnutar)
  set(TOLM_RELEASE_FILES TOLM install.sh uninstall.sh README.TXT)
  set(TOLM_RELEASE_RUNNABLE TOLM install.sh uninstall.sh)
  set(TOLM_RELEASE_CRLF README.TXT)
else()
  message(FATAL_ERROR "no release archive of the kind \"${KIND}\"")
endif()

# The mod's data, which the mod's makers provide: a folder given for the
# release must hold these (and may hold more).
set(TOLM_RELEASE_DATA_ENTRIES waa critters sounds fallout2.tolm)
