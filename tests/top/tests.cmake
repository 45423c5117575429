# The top-level suite runs the program's pass loop in child processes, so it
# links every component (the default).
set(KV_TEST_LIBS kv_all)
