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

# vexo_four_part_version(var): the project's version as A.B.C.D, missing
# parts 0, each part a 16-bit number.
function(vexo_four_part_version var)
  set(parts "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
      set(number 0)
    endif()
    if(number GREATER 65535)
      message(FATAL_ERROR "version part ${part} (${number}) does not fit 16 bits")
    endif()
    list(APPEND parts ${number})
  endforeach()
  list(JOIN parts "." version)
  set(${var} ${version} PARENT_SCOPE)
endfunction()

# vexo_add_version_resources(target FILE name DESCRIPTION text [EXPECTS file...])
#
# Gives a module its version block (file and product version: the project's
# version as four numbers) and its expected-version list (string 10000 holds
# the count, 10001 and following "FILE,A.B.C.D"): every file of EXPECTS at
# the project's version, the one this build was made and tested with.
function(vexo_add_version_resources target)
  cmake_parse_arguments(V "" "FILE;DESCRIPTION" "EXPECTS" ${ARGN})
  vexo_four_part_version(version)
  set(dir ${CMAKE_BINARY_DIR}/resources)
  file(CONFIGURE OUTPUT ${dir}/${target}.version CONTENT [[
# Generated from the project's version. Do not edit.
FILEVERSION @version@
PRODUCTVERSION @version@
TRANSLATION 0x0409 1252
VALUE FileDescription "@V_DESCRIPTION@"
VALUE FileVersion "@version@"
VALUE InternalName "@V_FILE@"
VALUE OriginalFilename "@V_FILE@"
VALUE ProductName "VEXO"
VALUE ProductVersion "@version@"
]] @ONLY)
  list(LENGTH V_EXPECTS count)
  set(lines "# Generated from the project's version. Do not edit.\n10000 \"${count}\"\n")
  set(id 10001)
  foreach(file ${V_EXPECTS})
    string(APPEND lines "${id} \"${file},${version}\"\n")
    math(EXPR id "${id} + 1")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/${target}_expected.strings CONTENT "${lines}")
  vexo_add_resources(${target} SOURCES ${dir}/${target}.version ${dir}/${target}_expected.strings)
endfunction()
