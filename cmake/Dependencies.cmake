# Every library comes from Debian's packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(CURL REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
find_package(Qt6 REQUIRED COMPONENTS Core Concurrent)
# The video player's sound goes to Qt Multimedia's audio output.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
if(TESSARY_BUILD_UI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
endif()
if(TESSARY_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
# Image codecs and image analysis (the photo library and its cleanup).
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
# Debian's packages of single OpenCV modules ship no CMake or pkg-config files
# (those come with the whole libopencv-dev), so the libraries are found
# directly: core and imgproc, features2d and calib3d for the local features
# and geometric check of similar photos. The still formats besides JPEG and
# HEIF are decoded (and the tests' fixtures encoded) by FFmpeg's codecs, not
# imgcodecs: that library pulls in over a hundred more (GDAL, GDCM, OpenEXR,
# HDF5...) that the dynamic loader would map at every start of every program.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
find_library(OPENCV_FEATURES2D_LIBRARY opencv_features2d REQUIRED)
find_library(OPENCV_CALIB3D_LIBRARY opencv_calib3d REQUIRED)
add_library(tessary_opencv INTERFACE IMPORTED)
target_include_directories(tessary_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(tessary_opencv INTERFACE ${OPENCV_CALIB3D_LIBRARY} ${OPENCV_FEATURES2D_LIBRARY}
  ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
