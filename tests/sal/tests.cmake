# The register model, the memory manager and the emulator hooks against the
# real processor object, guest memory, timer service, simulator interface and
# interrupt-controller slot.
set(KV_TEST_LIBS kv_all)
