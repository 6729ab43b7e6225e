#include "oxel_core/widget.h"
