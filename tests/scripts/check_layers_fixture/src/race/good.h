#pragma once
#include "good_too.h"
