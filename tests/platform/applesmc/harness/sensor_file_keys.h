// A machine whose keys are exactly those the driver's fan and temperature
// files show, at their resolution: whole rpm, quarter degrees, and F{i}ID's
// first four bytes zero (the driver shows only the label after them).
#pragma once

namespace orvex::test {

inline constexpr const char *kSensorFileKeys =
    "  F0Ac  [fpe2]  (bytes 21 c0)\n"
    "  F0ID  [{fds]  (bytes 00 00 00 00 4c 65 66 74 00 00 00 00 00 00 00 00)\n"
    "  F0Mn  [fpe2]  (bytes 07 d0)\n"
    "  F0Mx  [fpe2]  (bytes 60 30)\n"
    "  F0Sf  [fpe2]  (bytes 00 00)\n"
    "  F0Tg  [fpe2]  (bytes 21 c0)\n"
    "  F1Ac  [fpe2]  (bytes 1f 40)\n"
    "  F1ID  [{fds]  (bytes 00 00 00 00 52 69 67 68 74 20 73 69 64 65 00 00)\n"
    "  F1Mn  [fpe2]  (bytes 07 d0)\n"
    "  F1Mx  [fpe2]  (bytes 59 10)\n"
    "  F1Sf  [fpe2]  (bytes 00 00)\n"
    "  F1Tg  [fpe2]  (bytes 1f 40)\n"
    "  FNum  [ui8 ]  (bytes 02)\n"
    "  FS!   [ui16]  (bytes 00 02)\n"
    "  TB0T  [sp78]  (bytes 1d 80)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n"
    "  Ts0P  [sp78]  (bytes ff c0)\n";

}  // namespace orvex::test
