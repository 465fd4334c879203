#include "support/registry_fixture.h"

#include "plat/registry.h"

namespace qaro_test {

namespace {

int importText(const std::string& path, const std::string& body) {
  writeWholeFile(path, "REGEDIT4\r\n\r\n" + body);
  return plat::regImportFile(path);
}

std::string removal(const std::string& root) { return "[-HKEY_LOCAL_MACHINE\\" + root + "]\r\n\r\n"; }

}  // namespace

// The root is removed first: under Wine the registry outlives every test
// program, and an end-to-end run may have left its own keys there.
RegistryFixture::RegistryFixture(const std::string& root, const std::string& body)
    : root_(root), status_(importText(dir_.file("seed.reg"), removal(root) + body)) {}

RegistryFixture::~RegistryFixture() {
  importText(dir_.file("remove.reg"), removal(root_));
}

}  // namespace qaro_test
