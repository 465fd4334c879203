#include "support/registry_fixture.h"

#include "plat/registry.h"

namespace qaro_test {

namespace {

int importText(const std::string& path, const std::string& body) {
  writeWholeFile(path, "REGEDIT4\r\n\r\n" + body);
  return plat::regImportFile(path);
}

}  // namespace

// The root is removed first: the machine's registry under Wine may still hold
// keys there from an earlier user, an end-to-end run's fixture among them.
RegistryFixture::RegistryFixture(const std::string& root, const std::string& body)
    : root_(root), status_(importText(dir_.file("seed.reg"), "[-HKEY_LOCAL_MACHINE\\" + root + "]\r\n\r\n" + body)) {}

RegistryFixture::~RegistryFixture() {
  importText(dir_.file("remove.reg"), "[-HKEY_LOCAL_MACHINE\\" + root_ + "]\r\n");
}

}  // namespace qaro_test
