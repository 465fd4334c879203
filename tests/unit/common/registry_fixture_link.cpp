// The registry fixture is written once, beside the platform tests; the
// location tests of this folder seed the registry with the same code.
#include "platform/registry_fixture.cpp"
