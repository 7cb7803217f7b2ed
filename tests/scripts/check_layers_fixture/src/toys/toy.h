#pragma once
#include "platform/core/engine.h"
