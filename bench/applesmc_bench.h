// The applesmc device, on the FUSE fake of the driver's files.
#pragma once

#include <string>

namespace orvex::test {
class FakeMount;
}

namespace orvex::bench {

// Mounts the fake on the laptop profile once per run; empty when FUSE is
// unavailable here (the applesmc figures are then left out).
std::string applesmcFakeDir();
void unmountApplesmcFake();
// The fake mounted by applesmcFakeDir, with its counts of reads per file; null if none.
const test::FakeMount *applesmcFake();

}  // namespace orvex::bench
