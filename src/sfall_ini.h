#ifndef TOLM_SFALL_INI_H_
#define TOLM_SFALL_INI_H_

// Writes the ExtraCRC entry for the player's game executable below each
// [Main] line of ddraw.ini, replacing the entries of earlier runs. Does
// nothing for players of neither modification. False when the file could
// not be rewritten (it is then left as it was).
bool add_sfall_crc();

#endif  // TOLM_SFALL_INI_H_
