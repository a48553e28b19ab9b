#ifndef TOLM_ITEMS_H_
#define TOLM_ITEMS_H_

// The install menu: everything (a), choose (s) or exit (e). Returns 'a' or
// 's'; the exit choice ends the process.
char ask_install_mode();

// The ten category questions, in order.
void ask_categories();

// The ammo question and its copy.
void install_ammo();

// The energy weapons copy, whose variant follows the armor.
void install_energy_weapons();

#endif  // TOLM_ITEMS_H_
