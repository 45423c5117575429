# The trace schema: protoc writes core/comm/TracePlugin.pb.{h,cc} into the
# build tree, and the generated source joins this library.
find_program(KV_PROTOC protoc REQUIRED)
set(_tesk_proto ${KV_COMPONENT_DIR}/TracePlugin.proto)
set(_tesk_proto_out ${CMAKE_BINARY_DIR}/core/comm)
add_custom_command(
  OUTPUT ${_tesk_proto_out}/TracePlugin.pb.cc ${_tesk_proto_out}/TracePlugin.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tesk_proto_out}
  COMMAND ${KV_PROTOC} --proto_path=${KV_COMPONENT_DIR} --cpp_out=${_tesk_proto_out} ${_tesk_proto}
  DEPENDS ${_tesk_proto} ${KV_PROTOC}
  COMMENT "protoc: TracePlugin.proto")
target_sources(${KV_COMPONENT_NAME} PRIVATE ${_tesk_proto_out}/TracePlugin.pb.cc)
# Whoever includes the generated header must wait for protoc.
add_custom_target(tesk_trace_proto DEPENDS ${_tesk_proto_out}/TracePlugin.pb.h)
add_dependencies(${KV_COMPONENT_NAME} tesk_trace_proto)
