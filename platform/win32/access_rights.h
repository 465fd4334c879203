#pragma once
// A file's access rights handed on to the file that is about to take its
// place: a rename keeps the moved file's own security descriptor.
#include <windows.h>

#include <string>

namespace plat {

// Gives `to` the DACL of `from` as it stands, inherited entries and the
// protection flag included, so the file keeps the rights it had inside its
// folder; owner and group follow where the caller may set them (as on POSIX,
// only a privileged caller may give a file away). A volume that keeps no
// security (FAT) has nothing to hand on. Returns 0 or the system's error code.
DWORD copyAccessRights(const std::wstring& from, const std::wstring& to);

}  // namespace plat
