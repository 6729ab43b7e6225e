#include "woxel/app.h"
