#include "pairfile/pairfile.h"
