# Third-party dependencies, all from Debian's packages.
#
# Debian's OpenCV component packages (libopencv-core-dev and friends) ship no CMake
# package config (only the libopencv-dev meta package does), so OpenCV is looked up
# here by header and library and wrapped into imported targets qz::opencv_<module>.

find_path(QZ_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc objdetect dnn imgcodecs videoio)
  find_library(QZ_OPENCV_${module}_LIBRARY NAMES opencv_${module} REQUIRED)
  add_library(qz::opencv_${module} UNKNOWN IMPORTED)
  set_target_properties(qz::opencv_${module} PROPERTIES
    IMPORTED_LOCATION "${QZ_OPENCV_${module}_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QZ_OPENCV_INCLUDE_DIR}")
endforeach()
set_property(TARGET qz::opencv_imgproc PROPERTY INTERFACE_LINK_LIBRARIES qz::opencv_core)
set_property(TARGET qz::opencv_objdetect PROPERTY INTERFACE_LINK_LIBRARIES qz::opencv_imgproc)
set_property(TARGET qz::opencv_dnn PROPERTY INTERFACE_LINK_LIBRARIES qz::opencv_imgproc)
# Only the host program reads image and video files.
set_property(TARGET qz::opencv_imgcodecs PROPERTY INTERFACE_LINK_LIBRARIES qz::opencv_imgproc)
set_property(TARGET qz::opencv_videoio PROPERTY INTERFACE_LINK_LIBRARIES qz::opencv_imgcodecs)

find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
find_package(ONNX REQUIRED)
find_package(Protobuf REQUIRED)

find_path(QZ_RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(qz::rapidjson INTERFACE IMPORTED)
set_target_properties(qz::rapidjson PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${QZ_RAPIDJSON_INCLUDE_DIR}")
# qz_sources_include_rapidjson(<files...>): rapidjson 1.1's stack adds an offset to its null
# pointer before its first allocation, which Clang's UndefinedBehaviorSanitizer reports as a
# pointer overflow; the sources that include rapidjson leave that one check out. Call it in the
# folder that lists the sources.
function(qz_sources_include_rapidjson)
  if((QZ_SANITIZE OR QZ_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
  endif()
endfunction()

if(QZ_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QZ_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
