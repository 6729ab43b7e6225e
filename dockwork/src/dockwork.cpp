#include "dockwork/dockwork.h"
