// Which PulseAudio server a sound client should talk to.
#pragma once

#include <string>

namespace lrk {

// PULSE_SERVER as it is, unless it names one local socket that is not
// there; else "unix:" and the first socket that exists of
// $PULSE_RUNTIME_PATH/native, $XDG_RUNTIME_DIR/pulse/native and
// /run/pulse/native. Empty when there is no server. Passing the address on
// by name keeps libpulse from starting a server of its own.
std::string pulse_server_address();

}  // namespace lrk
