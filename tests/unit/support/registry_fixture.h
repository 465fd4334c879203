#pragma once
// Seeds the registry for one test from .reg text, the same text on both
// builds: the POSIX stand-in reads the file, Wine's registry imports it with
// "regedit /S". The keys under root are removed first and again at the end.
// Tests that use it share the machine's registry under Wine: their suite name
// holds "Registry", which makes CTest run them one at a time.
#include <string>

#include "support/scratch_dir.h"

namespace qaro_test {

class RegistryFixture {
 public:
  // root: a key path under HKLM that only this test uses; body: the .reg
  // sections (full HKEY_LOCAL_MACHINE paths), without the header line.
  RegistryFixture(const std::string& root, const std::string& body);
  ~RegistryFixture();
  RegistryFixture(const RegistryFixture&) = delete;
  RegistryFixture& operator=(const RegistryFixture&) = delete;

  // 0 when the registry was seeded.
  int status() const { return status_; }

 private:
  ScratchDir dir_;
  std::string root_;
  int status_;
};

}  // namespace qaro_test
