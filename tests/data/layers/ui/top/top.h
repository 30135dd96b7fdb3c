#pragma once

#include "ui/low/low.h"
