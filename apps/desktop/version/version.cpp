// The version sits in an object of its own: a test links the same program again under the next
// version (tests/packaging), which costs one link instead of a second build.
#include "apps/desktop/version/version.h"

#ifndef TESSARY_VERSION
#error "TESSARY_VERSION is given by the build"
#endif

namespace tessary::desktop {

std::string program_version() { return TESSARY_VERSION; }

}  // namespace tessary::desktop
