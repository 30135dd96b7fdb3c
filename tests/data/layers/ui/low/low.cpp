#include "ui/low/low.h"
#include "ui/top/top.h"
