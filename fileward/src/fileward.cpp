#include "fileward/fileward.h"
