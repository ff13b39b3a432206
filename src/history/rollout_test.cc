#include "history/rollout.h"
