# The processor suite links the processor library with what the log modules
# need (top level, simulator interface, framework binding), resolved as one
# group, while the other components are being built.
set(KV_TEST_LIBS "$<LINK_GROUP:RESCAN,kv_cpu,kv_top,kv_gui,tesk_sal>" ZLIB::ZLIB)
