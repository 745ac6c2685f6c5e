# The layers of the tree and what each may include.
#
# A target sees the public headers (include/vexo/) and the headers of its own
# folder, as "FOLDER/name.h"; a folder of the kernel library sees also the
# platform's. Nothing else of the source tree is on its include path, so an
# include of another folder's private header fails to compile. Tests, fuzz
# targets and benchmarks see the whole tree (they are white-box).
#
# The folders' headers are reached through a tree of links in the build
# directory: headers/FOLDER/FOLDER -> the source folder, one tree per folder,
# so that the include path names one folder alone.

set(VEXO_HEADER_ROOTS ${CMAKE_BINARY_DIR}/headers)

# vexo_folder_headers(folder): makes the root through which `folder` (relative
# to the source tree) sees its own headers.
function(vexo_folder_headers folder)
  set(link ${VEXO_HEADER_ROOTS}/${folder}/${folder})
  if(NOT IS_SYMLINK ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
endfunction()

# vexo_library_folder(): in a folder of the kernel library, builds the
# folder's sources (every *.cpp, so that new files build without an edit
# here) as an object library vexo_FOLDER that goes into vexo32.
function(vexo_library_folder)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  vexo_folder_headers(${folder})
  set(target vexo_${folder})
  add_library(${target} OBJECT)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  target_sources(${target} PRIVATE ${sources})
  target_link_libraries(${target} PRIVATE vexo_library_code)
  target_link_libraries(vexo32 PRIVATE ${target})
endfunction()

# Every folder with a CMakeLists.txt, two levels deep (tools/vexo,
# engines/NAME), gets its root, so that a new folder's targets find their own
# headers without an edit here.
file(GLOB vexo_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/* ${PROJECT_SOURCE_DIR}/*/*)
foreach(path ${vexo_folders})
  if(IS_DIRECTORY ${path} AND EXISTS ${path}/CMakeLists.txt)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${path})
    vexo_folder_headers(${folder})
  endif()
endforeach()
