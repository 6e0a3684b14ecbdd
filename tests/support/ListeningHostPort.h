#pragma once

#include "HostPort.h"

#include <memory>

// A host port service listening on a free port, whose number goes to port. Should the port be taken between
// the pick and the listen, another is tried; the last refusal goes to error.
std::shared_ptr<HostPort> listeningHostPort(int& port, QString* error = nullptr);
