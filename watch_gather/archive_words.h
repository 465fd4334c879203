#pragma once
// The words that name a server's folders and reach the installation's batch
// files: the address with '_' for '.', the guid, the kind word, the run
// timestamp. They come from the command line, the management server and file
// names, so each is checked before it is put into a path or a batch line.
#include <string>

namespace gather {

// Every "." of the address replaced by "_" (a.b.c.d -> a_b_c_d).
std::string underscoredAddress(const std::string& ipAddr);
// "system" for the operating-system or ESXi address (group 1), else
// "management" (BMC, iLO).
const char* kindWord(int group);
// True when the word is safe (com::isSafeArchiveWord); otherwise writes an
// ERROR line saying that the step refused what (never the word itself, which
// may hold line breaks).
bool acceptArchiveWord(const char* step, const char* what, const std::string& word);

}  // namespace gather
