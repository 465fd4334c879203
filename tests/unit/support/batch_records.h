#pragma once
// What the batch stand-ins of tests/fakes/batch recorded in the working
// directory: batch_calls.txt, the check batch's record per address
// (check_calls_ADDRESS.txt, by address) and the hand-over's
// handover_calls.txt, in that order. The batches that may run beside another
// record into files of their own, as under Wine two cmd processes appending to
// one file at once can overwrite each other's line.
#include <string>
#include <vector>

namespace qaro_test {

// One line per call ("NAME.BAT word ..."), without the blanks cmd's echo
// leaves before the line end.
std::vector<std::string> batchCalls();

}  // namespace qaro_test
