#include "ui/top/top.h"
