#include "mng_auth/auth_recovery.h"

#include "mng_auth/auth_file.h"
#include "plat/errors.h"
#include "plat/fs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mng_auth {

namespace {

// The places the whole-file writer stages a file of inf\: its staging folder,
// or the target's own folder when that one cannot be used.
constexpr const char* kInfDirectory = "inf";
constexpr const char* kStagingFolders[] = {plat::kStagingFolder, kInfDirectory};
constexpr const char* kAuthFileName = "qaroauth.txt";

struct StagedCopy {
  std::string path;
  int64_t mtimeNs = 0;
};

// A staged copy of the credential file, as the writer names it.
bool isStagedAuthFile(const std::string& name) {
  std::string target;
  return plat::stagedTargetName(name, target) && target == kAuthFileName;
}

std::vector<StagedCopy> findStagedCopies() {
  std::vector<StagedCopy> copies;
  for (const char* folder : kStagingFolders) {
    std::vector<plat::DirEntry> entries;
    if (plat::listDirectory(folder, entries) != 0) continue;
    for (const plat::DirEntry& entry : entries) {
      if (!entry.isDirectory && isStagedAuthFile(entry.name)) {
        copies.push_back({std::string(folder) + "\\" + entry.name, entry.mtimeNs});
      }
    }
  }
  return copies;
}

// A copy cut short by the crash is not one JSON document; a whole one is what
// its writer meant to put in place.
bool holdsWholeAuthFile(const StagedCopy& copy) {
  std::string content;
  if (plat::readFile(copy.path, content) != 0) return false;
  nlohmann::json doc;
  std::string reason;
  return parseAuthText(content, doc, reason) == 0 && checkAuthFile(doc);
}

// The newest whole copy, or nullptr. Only the writer that ran last can have
// left a whole copy of the current state; an older one would bring back
// entries that were changed or deleted since.
const StagedCopy* newestWholeCopy(const std::vector<StagedCopy>& copies) {
  const StagedCopy* newest = nullptr;
  for (const StagedCopy& copy : copies) {
    if ((newest == nullptr || copy.mtimeNs > newest->mtimeNs) && holdsWholeAuthFile(copy)) newest = &copy;
  }
  return newest;
}

}  // namespace

int settleStagedAuthFiles(std::string& recovered) {
  recovered.clear();
  const std::vector<StagedCopy> copies = findStagedCopies();
  if (copies.empty()) return plat::kSuccess;

  if (!plat::pathExists(kAuthFile) && plat::isDirectory(kInfDirectory)) {
    if (const StagedCopy* newest = newestWholeCopy(copies)) {
      const int moved = plat::moveFileNoReplace(newest->path, kAuthFile);
      // Someone put a credential file there meanwhile: it stays, and the
      // copies are leftovers beside it.
      if (moved == plat::kSuccess) {
        recovered = newest->path;
      } else if (moved != plat::kErrorAlreadyExists && moved != plat::kErrorFileExists) {
        recovered = newest->path;
        return moved;
      }
    }
  }

  // Without a credential file a staged copy may be all that is left of it.
  if (!plat::pathExists(kAuthFile)) return plat::kSuccess;
  for (const StagedCopy& copy : copies) {
    if (copy.path != recovered) plat::removeFile(copy.path);
  }
  return plat::kSuccess;
}

}  // namespace mng_auth
