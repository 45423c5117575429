# The message streams serialize Protocol Buffers messages; the command line
# reports programming errors through the framework's assertions.
target_link_libraries(${KV_COMPONENT_NAME} PUBLIC protobuf::libprotobuf tesk_efw)
