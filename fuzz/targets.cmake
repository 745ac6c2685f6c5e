# Every fuzz target: vexo_fuzz(NAME SOURCES ... LIBS ...), which names the
# target it made in vexo_fuzz_target. The includer defines vexo_fuzz:
# fuzz/CMakeLists.txt builds libFuzzer binaries (fuzz_NAME),
# tests/fuzz/CMakeLists.txt builds plain regression runs over the committed
# seeds in fuzz/corpus/NAME (NAME_fuzz_regression).
set(fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)

# MemStream: arbitrary bytes through the raw and typed primitives at
# arbitrary positions, checked against a model of the stream.
vexo_fuzz(memstream SOURCES ${fuzz_dir}/memstream_fuzz.cpp LIBS vexo32)

# Message tables: arbitrary bytes as files and as resource and library blocks.
vexo_fuzz(messages SOURCES ${fuzz_dir}/messages_fuzz.cpp ${PROJECT_SOURCE_DIR}/errors/errregistry.cpp
  LIBS vexo_platform)

# INI text of profile files: reads, and writes checked to read back and to
# keep other entries (fuzz/ini.dict helps it find the syntax).
vexo_fuzz(ini SOURCES ${fuzz_dir}/ini_fuzz.cpp LIBS vexo_platform)

# Property collection streams: arbitrary bytes read into a collection, which
# must stay whole and write a stream that reads back the same.
vexo_fuzz(props_stream SOURCES ${fuzz_dir}/props_stream_fuzz.cpp LIBS vexo32)

# Class location table files: arbitrary bytes loaded as a table, looked up,
# copied into exact-fit buffers, edited and saved.
vexo_fuzz(classtable SOURCES ${fuzz_dir}/classtable_fuzz.cpp LIBS vexo32)

# Version data of other libraries: expected-version entries, dotted versions
# and version blocks.
vexo_fuzz(version SOURCES ${fuzz_dir}/version_fuzz.cpp ${PROJECT_SOURCE_DIR}/version/entry.cpp
  LIBS vexo_platform)

# Colour reduction: arbitrary blocks as source DIBs, with every palette mode,
# dithering and target depth, valid or not.
vexo_fuzz(dib_reduce SOURCES ${fuzz_dir}/dib_reduce_fuzz.cpp LIBS vexo32)

# The vexo tool's BMP and PNG files: arbitrary bytes through the reader, and
# what it accepts through a reduction and both writers.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
if(NOT TARGET PkgConfig::LIBDEFLATE)  # made by tools/vexo in a whole build
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
endif()
vexo_fuzz(image_file SOURCES ${fuzz_dir}/image_file_fuzz.cpp ${PROJECT_SOURCE_DIR}/tools/vexo/imagefile.cpp
  ${PROJECT_SOURCE_DIR}/tools/vexo/pngread.cpp LIBS vexo32 PNG::PNG ZLIB::ZLIB PkgConfig::LIBDEFLATE)

# PNG files through the tool's own reader: arbitrary bytes, and what it
# accepts decoded by libpng too, which must give the same pixels.
vexo_fuzz(png_read SOURCES ${fuzz_dir}/png_read_fuzz.cpp ${PROJECT_SOURCE_DIR}/tools/vexo/pngread.cpp
  LIBS vexo32 PNG::PNG PkgConfig::LIBDEFLATE)

# TIFF files through the document engine's libtiff reader: arbitrary bytes
# read page by page with their tags (built when libtiff is there).
if(TARGET vxtiff_pages)
  vexo_fuzz(vxtiff_read SOURCES ${fuzz_dir}/vxtiff_read_fuzz.cpp LIBS vxtiff_pages)
endif()

# Pages of the display engine: arbitrary blocks as packed DIBs, described,
# drawn at arbitrary views and translated.
if(TARGET vxdisp_render)
  vexo_fuzz(display_page SOURCES ${fuzz_dir}/display_page_fuzz.cpp LIBS vxdisp_render)
endif()

# Raw images: arbitrary blocks as DIBs through RawImage.setDIB, and what it
# takes in through a region copy, promotion and getDIB.
vexo_fuzz(raw_setdib SOURCES ${fuzz_dir}/raw_setdib_fuzz.cpp LIBS vexo32)

# Sideband tag tables: arbitrary scripts of adds, deletes, finds, typed gets,
# index changes, copies and resets, checked against a model of the table.
vexo_fuzz(sideband SOURCES ${fuzz_dir}/sideband_fuzz.cpp LIBS vexo32)

# TIFF files: arbitrary bytes opened by TiffTag, every tag of every directory
# read, then edited and flushed and read again.
vexo_fuzz(tifftag SOURCES ${fuzz_dir}/tifftag_fuzz.cpp LIBS vexo32)

# Answers of the scanner's and the recognizer's workers: arbitrary bytes sent
# by a worker that replays them (built once, beside the real workers), taken
# by the engines' sides of their workers.
if(TARGET vxsane_client AND TARGET vxocr_client)
  if(NOT TARGET replay_worker)
    add_executable(replay_worker ${fuzz_dir}/replay_worker.c)
    set_target_properties(replay_worker PROPERTIES OUTPUT_NAME replay-worker
      RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:vexo32>/vexo")
  endif()
  vexo_fuzz(worker_answers SOURCES ${fuzz_dir}/worker_answers_fuzz.cpp
    LIBS vxsane_client vxocr_client vexo32)
  add_dependencies(${vexo_fuzz_target} replay_worker)
endif()
