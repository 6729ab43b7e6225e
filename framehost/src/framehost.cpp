#include "framehost/framehost.h"
