// The program's version: the project's version in CMakeLists.txt, the one text the updater
// compares, the package names and "about" show.
#pragma once

#include <string>

namespace tessary::desktop {

// The version text, a semantic version ("0.1.0").
std::string program_version();

}  // namespace tessary::desktop
