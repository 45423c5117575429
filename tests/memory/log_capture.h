// Captures what one log module writes, on a temporary file of its own.
#pragma once
#include "support/kv_log_capture.h"

typedef kvtest::module_log_capture_c kv_log_capture_c;
