#include "engine/distribution.h"
