/*
 * Keeps the one record in a function-local static, built on the first call and shared by
 * reference.
 */
#include "install_state.h"

InstallState& install_state() {
  static InstallState state;
  return state;
}
