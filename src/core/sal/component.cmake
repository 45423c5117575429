# The experiment registry takes the generic-tracing experiment in once the
# experiment's sources define its factory (tesk::newGenericTracing); until
# then the reference stays weak and start-up reports that no experiment was
# added. Editing those sources re-runs this test.
file(GLOB _tesk_gt_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/experiments/generic-tracing/*.cc)
set(_tesk_gt_found FALSE)
foreach(_src ${_tesk_gt_sources})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_src})
  file(STRINGS ${_src} _hits REGEX "newGenericTracing[ \t]*\\(")
  if(_hits)
    set(_tesk_gt_found TRUE)
  endif()
endforeach()
if(_tesk_gt_found)
  set_source_files_properties(${KV_COMPONENT_DIR}/kavro/kavro_experiments.cc PROPERTIES
                              COMPILE_DEFINITIONS TESK_HAVE_GENERIC_TRACING=1)
endif()
