/*
 * Keeps one variable's earlier value, or its absence, and the destructor puts that state back.
 */
#include "support/scoped_environment.h"

#include "plat/environment.h"

namespace qaro_test {

// previous_ is declared before hadPrevious_, so it already exists when getEnvironment fills it.
ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value)
    : name_(name), hadPrevious_(plat::getEnvironment(name, previous_)) {
  plat::setEnvironment(name_, value);
}

ScopedEnvironment::ScopedEnvironment(const std::string& name)
    : name_(name), hadPrevious_(plat::getEnvironment(name, previous_)) {
  plat::unsetEnvironment(name_);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (hadPrevious_) {
    plat::setEnvironment(name_, previous_);
  } else {
    plat::unsetEnvironment(name_);
  }
}

}  // namespace qaro_test
