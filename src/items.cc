#include "items.h"

#include <string_view>

#include "commands.h"
#include "console.h"
#include "install_state.h"

// One category question: asked, and on "y" either the row's own action or
// the line said, the copy and the field it records.
struct ItemCategory {
  std::string_view question;
  std::string_view said;
  std::string_view command;
  bool InstallState::*sets;
  void (*action)();
};

static const ItemCategory kCategories[] = {
    {"Do you want to change the ammo stats? (Y/N)",
     {},
     {},
     nullptr,
     install_ammo},
    {"Do you want to change the armor protection? (Y/N)",
     "Protection does NOT ruin the fun.",
     "XCOPY waa\\armor\\*.* data\\proto\\items /K /I /Q /R /Y",
     &InstallState::armor_changed, nullptr},
    {"Do you want to change the big guns? (Y/N)", "Size matters.",
     "XCOPY waa\\bigguns\\*.* data\\proto\\items /K /I /Q /R /Y", nullptr,
     nullptr},
    {"Do you want to change the energy weapons? (Y/N)",
     {},
     {},
     nullptr,
     install_energy_weapons},
    {"Do you want to change the grenades? (Y/N)", "BOOM! Problem solved.",
     "XCOPY waa\\grenades\\*.* data\\proto\\items /K /I /Q /R /Y", nullptr,
     nullptr},
    {"Do you want to change the melee weapons? (Y/N)", "Mosh pit!",
     "XCOPY waa\\lowtech\\*.* data\\proto\\items /K /I /Q /R /Y",
     &InstallState::melee_changed, nullptr},
    {"Do you want to change the pistols? (Y/N)", "Size doesn't matter.",
     "XCOPY waa\\pistols\\*.* data\\proto\\items /K /I /Q /R /Y", nullptr,
     nullptr},
    {"Do you want to change the rifles? (Y/N)",
     "Fresh from the local military base.",
     "XCOPY waa\\rifles\\*.* data\\proto\\items /K /I /Q /R /Y",
     &InstallState::rifles_changed, nullptr},
    {"Do you want to change the shotguns and boomsticks and sawed-offs, oh "
     "my? (Y/N)",
     "They put food on the table!",
     "XCOPY waa\\shotguns\\*.* data\\proto\\items /K /I /Q /R /Y", nullptr,
     nullptr},
    {"Do you want to change the sub-machineguns? (Y/N)",
     "Not suitable for children under 5.",
     "XCOPY waa\\smgs\\*.* data\\proto\\items /K /I /Q /R /Y", nullptr,
     nullptr},
};

char ask_install_mode() {
  char mode = ask_choice({"Do you want to install everything (a),",
                          "choose what parts to install (s),", "or exit (e)?"},
                         "aes");
  if (mode == 'e')
    end_installer();
  if (mode == 'a') {
    say("Rock 'n Roll!!!");
    say_blank_unless_failed(
        run_command("XCOPY waa\\all\\*.* data\\proto\\items /K /I /Q /R /Y"));
    InstallState& state = install_state();
    state.armor_changed = true;
    state.rifles_changed = true;
    state.melee_changed = true;
  }
  return mode;
}

void ask_categories() {
  for (const ItemCategory& category : kCategories) {
    if (ask_choice({category.question}, "yn") != 'y')
      continue;
    if (category.action) {
      category.action();
      continue;
    }
    say(category.said);
    say_done_unless_failed(run_command(category.command));
    if (category.sets)
      install_state().*category.sets = true;
  }
}

void install_ammo() {
  CommandResult copy;
  if (ask_choice({"Do you want ammo to be scarce or available as normal? "
                  "(S/N)"},
                 "sn") == 's') {
    say("Yeah, you need a challenge!");
    copy = run_command(
        "XCOPY waa\\ammo\\rare\\*.* data\\proto\\items /K /I /Q /R /Y");
  } else {
    say("More ammo = better game.");
    copy = run_command(
        "XCOPY waa\\ammo\\normal\\*.* data\\proto\\items /K /I /Q /R /Y");
  }
  say_done_unless_failed(copy);
}

void install_energy_weapons() {
  CommandResult copy;
  if (install_state().armor_changed) {
    say("Looks like you also changed armor protection.");
    say("I'll give you some corresponding laser weapons...");
    copy = run_command(
        "XCOPY waa\\energy\\normal\\*.* data\\proto\\items /K /I /Q /R /Y");
  } else {
    say("You haven't changed the armor in the game.");
    say("That means you'll need strong laser weapons!");
    copy = run_command(
        "XCOPY waa\\energy\\ewa\\*.* data\\proto\\items /K /I /Q /R /Y");
  }
  say_done_unless_failed(copy);
}
