// Key texts inside the access layer: packed into their codes by the shared
// keyCode, and copied into a value record's five bytes (value_text.h).
#pragma once

#include "four_char_code.h"
#include "value_text.h"
