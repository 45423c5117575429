# The device layer is tested on a machine built in the test process: the
# timer service, the parameter tree and guest memory come from the rest of
# the build.
set(KV_TEST_LIBS kv_all)
