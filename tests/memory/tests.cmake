# Guest memory reaches the processor and the devices through link tables the
# tests fill themselves; the rest comes from the whole build.
set(KV_TEST_LIBS kv_all)
