#include "history/apply.h"
