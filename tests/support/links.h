#pragma once

#include <string>

namespace orvel::test {

// The host-made link fixture: real/ (with "file"), dirlink -> real, filelink -> real/file.
// Empty when the fixture is not available.
std::string linkFixture();

}  // namespace orvel::test
