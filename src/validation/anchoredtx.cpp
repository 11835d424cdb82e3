#include "validation/anchoredtx.h"
