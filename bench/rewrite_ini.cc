// tolm_bench_rewrite FOLDER: the installer's ddraw.ini rewrite alone, for a
// player of Dravek's RP, in FOLDER. The benchmark runs it as a child to
// time it and read its peak memory.

#include <unistd.h>

#include "console.h"
#include "install_state.h"
#include "sfall_ini.h"

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0)
    return 2;
  init_console();
  install_state().uses_rp = true;
  bool rewritten = add_sfall_crc();
  flush_console();
  return rewritten ? 0 : 1;
}
