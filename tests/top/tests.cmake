# The top-level suite links the top-level component and the framework binding
# (the compressed data blocks) while the other components are being built.
set(KV_TEST_LIBS kv_top tesk_sal ZLIB::ZLIB)
