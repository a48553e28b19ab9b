#ifndef TOLM_TESTS_START_FAULTS_H_
#define TOLM_TESTS_START_FAULTS_H_

// Which starts of command lines fail, in the test builds that can make
// them fail: the native test installer (tolm_faulty) and the stand-in
// command processor of TOLM.EXE under Wine (tolm_flaky_cmd.exe). The test
// says it in the environment:
//   TOLM_FAULT_STARTS   the numbers of the starts that fail, counted from 1
//                       over the whole run: "2,3,4"
//   TOLM_FAULT_ONE_IN   N: each start fails with a chance of one in N ...
//   TOLM_FAULT_SEED     ... drawn from this seed and the start's number
//   TOLM_FAULT_COUNTER  the file that counts the starts (one number), so
//                       that the count goes on over many processes and the
//                       test can read it; without it each process counts
//                       for itself
// Without TOLM_FAULT_STARTS and TOLM_FAULT_ONE_IN no start fails.

// Counts one start and tells whether it is to fail.
bool this_start_fails();

#endif  // TOLM_TESTS_START_FAULTS_H_
