#include "support/registry_fixture.h"

#include "plat/registry.h"

namespace qaro_test {

namespace {

int importText(const std::string& path, const std::string& body) {
  writeWholeFile(path, "REGEDIT4\r\n\r\n" + body);
  return plat::regImportFile(path);
}

}  // namespace

RegistryFixture::RegistryFixture(const std::string& root, const std::string& body)
    : root_(root), status_(importText(dir_.file("seed.reg"), body)) {}

RegistryFixture::~RegistryFixture() {
  importText(dir_.file("remove.reg"), "[-HKEY_LOCAL_MACHINE\\" + root_ + "]\r\n");
}

}  // namespace qaro_test
