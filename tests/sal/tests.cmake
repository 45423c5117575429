# The register model and the memory manager against the real processor object
# and guest memory.
set(KV_TEST_LIBS kv_all)
