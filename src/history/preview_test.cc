#include "history/preview.h"
