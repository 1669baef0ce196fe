// The distribution engine behind the shell's interface, for the program.
#pragma once

#include "app/engine_link.h"

IDistributionEngine* NewDistributionLink();
