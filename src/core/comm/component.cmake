# The trace schema: protoc writes core/comm/TracePlugin.pb.{h,cc} into the
# build tree, and the generated source joins this library.
find_program(KV_PROTOC protoc REQUIRED)
set(_tesk_proto ${KV_COMPONENT_DIR}/TracePlugin.proto)
set(_tesk_proto_out ${CMAKE_BINARY_DIR}/core/comm)
set(_tesk_proto_args --proto_path=${KV_COMPONENT_DIR} --cpp_out=${_tesk_proto_out} ${_tesk_proto})
# Generated at configure time too, so that every component may include the
# header without a build-order dependency on this library; a changed schema
# re-runs the configuration.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tesk_proto})
if(NOT EXISTS ${_tesk_proto_out}/TracePlugin.pb.h OR ${_tesk_proto} IS_NEWER_THAN ${_tesk_proto_out}/TracePlugin.pb.h)
  file(MAKE_DIRECTORY ${_tesk_proto_out})
  execute_process(COMMAND ${KV_PROTOC} ${_tesk_proto_args} RESULT_VARIABLE _tesk_protoc_rc)
  if(NOT _tesk_protoc_rc EQUAL 0)
    message(FATAL_ERROR "protoc failed on ${_tesk_proto}")
  endif()
endif()
add_custom_command(
  OUTPUT ${_tesk_proto_out}/TracePlugin.pb.cc ${_tesk_proto_out}/TracePlugin.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tesk_proto_out}
  COMMAND ${KV_PROTOC} ${_tesk_proto_args}
  DEPENDS ${_tesk_proto} ${KV_PROTOC}
  COMMENT "protoc: TracePlugin.proto")
target_sources(${KV_COMPONENT_NAME} PRIVATE ${_tesk_proto_out}/TracePlugin.pb.cc)
add_custom_target(tesk_trace_proto DEPENDS ${_tesk_proto_out}/TracePlugin.pb.h)
add_dependencies(${KV_COMPONENT_NAME} tesk_trace_proto)
