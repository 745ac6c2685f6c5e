# vexo_add_resources(target SOURCES file...)
#
# Gives a module (the kernel library, a class library, a test library) its
# resource directory: vxrc turns the sources (.strings, .files; see
# tools/vxrc/vxrc.cpp) into a C++ source compiled into the target, which then
# exports the symbol `vexoResourceDirectory`. May be called several times for
# one target, from any folder; all its sources make one directory.
function(vexo_add_resources target)
  cmake_parse_arguments(R "" "" "SOURCES" ${ARGN})
  set(sources "")
  foreach(source ${R_SOURCES})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${path})
  endforeach()
  get_target_property(known ${target} VEXO_RESOURCE_SOURCES)
  set_property(TARGET ${target} APPEND PROPERTY VEXO_RESOURCE_SOURCES ${sources})
  if(known)
    return()
  endif()
  set(output ${CMAKE_BINARY_DIR}/resources/${target}_resources.cpp)
  set(all "$<TARGET_PROPERTY:${target},VEXO_RESOURCE_SOURCES>")
  add_custom_command(OUTPUT ${output}
    COMMAND vxrc --output ${output} --depfile ${output}.d ${all}
    DEPENDS vxrc ${all}
    DEPFILE ${output}.d
    COMMENT "Generating the resource directory of ${target}"
    COMMAND_EXPAND_LISTS VERBATIM)
  # The target may live in another folder than this call.
  add_custom_target(${target}_resources DEPENDS ${output})
  add_dependencies(${target} ${target}_resources)
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
endfunction()
