# The processor suite links everything as one group: the log modules the
# processor derives from reach the fatal path, which reaches the whole
# machine (start-up, devices, framework).
set(KV_TEST_LIBS kv_all)
