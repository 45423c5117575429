# The message streams serialize Protocol Buffers messages.
target_link_libraries(${KV_COMPONENT_NAME} PUBLIC protobuf::libprotobuf)
