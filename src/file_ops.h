#ifndef TOLM_FILE_OPS_H_
#define TOLM_FILE_OPS_H_

// The file layer, the one part of the installer that touches the disk, all
// of it at once: each header names one idea of it, and a part that uses the
// layer includes the ones it calls.

#include "at_once.h"
#include "file_copy.h"
#include "file_look.h"
#include "file_move.h"
#include "file_names.h"
#include "file_read.h"
#include "file_remove.h"
#include "file_sync.h"
#include "file_times.h"
#include "file_write.h"
#include "new_file.h"

#endif  // TOLM_FILE_OPS_H_
