# The top-level suite links the top-level component, the simulator interface
# and the framework binding (the compressed data blocks) while the other
# components are being built; they call each other, hence the group.
set(KV_TEST_LIBS "$<LINK_GROUP:RESCAN,kv_top,kv_gui,tesk_sal>" ZLIB::ZLIB)
